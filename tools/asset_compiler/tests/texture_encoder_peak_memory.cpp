// Measures the peak memory of one encode_to_ktx call beyond what is live before it (the
// caller's decoded pixels), two ways:
// - heap: every malloc-family call of the process goes through the counters below and on to the
//   C library, so the scratch, astc-encoder's context and the output vector are all counted at
//   their full (usable) size, touched or not;
// - resident: the growth of the process's resident set, from its size before the call to its
//   high-water mark after it (the mark is reset first), i.e. the pages actually touched.
// For BC7 both must stay within the bound of 2 bytes per texel plus 1 MiB (the banded scratch and
// the output). For ASTC no bound applies: astc-encoder's context, a fixed block of about 33 MiB
// reserved (under 2 MiB touched) plus working buffers per thread, comes on top of ours and is not
// ours to bound, so the row says so.
// Exits 0 when the encode succeeds within its bound (or has none), 3 when the bound does not
// hold, 1 when the encode fails, 2 on a bad command line or an unreadable picture.
//
// The levels' texels of a chain are mapped on their own (so that releasing them gives them back
// before the file is written): only the resident figure sees them.
// With "full" as a fourth argument the call is encode_texture_to_ktx with the whole mip chain
// (linear colour), and the BC7 bound grows by the 2 bytes per texel of level 0 a chain may add.
//
//   texture_encoder_peak_memory <picture> <bc7|astc> <fastest|default|highest> [full]
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick_testing/picture.h"
#include "texture_encoder.h"

// The C library's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t align, std::size_t size);
void __libc_free(void* block);
}

namespace {

// The encoders' workers allocate too (thread start-up, astc-encoder), so the counters are
// atomic. Worker stacks are mapped outside malloc: the resident figure sees their touched
// pages, the heap figure does not.
std::atomic<std::size_t> s_live_bytes{0};
std::atomic<std::size_t> s_peak_bytes{0};

void count_alloc(void* block) {
    if (block != nullptr) {
        const std::size_t live =
            s_live_bytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
        std::size_t peak = s_peak_bytes.load();
        while (live > peak && !s_peak_bytes.compare_exchange_weak(peak, live)) {
        }
    }
}

void count_free(void* block) {
    if (block != nullptr) {
        s_live_bytes.fetch_sub(malloc_usable_size(block));
    }
}

// A "Vm...:" line of /proc/self/status, in bytes; 0 if missing.
std::size_t status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) {
            return std::stoul(line.substr(length)) * 1024;  // the kernel reports kB
        }
    }
    return 0;
}

// Resets the resident high-water mark (VmHWM) to the current resident size.
void reset_resident_peak() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* block = __libc_malloc(size);
    count_alloc(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    void* block = __libc_calloc(count, size);
    count_alloc(block);
    return block;
}

void* realloc(void* block, std::size_t size) {
    // Counted as free-then-allocate; the moment both exist is not seen, which only matters
    // for in-place growth of small blocks.
    count_free(block);
    void* moved = __libc_realloc(block, size);
    count_alloc(moved != nullptr || size == 0 ? moved : block);
    return moved;
}

void free(void* block) {
    count_free(block);
    __libc_free(block);
}

void* memalign(std::size_t align, std::size_t size) {
    void* block = __libc_memalign(align, size);
    count_alloc(block);
    return block;
}

void* aligned_alloc(std::size_t align, std::size_t size) { return memalign(align, size); }

int posix_memalign(void** out, std::size_t align, std::size_t size) {
    if (align < sizeof(void*) || (align & (align - 1)) != 0) {
        return EINVAL;
    }
    void* block = memalign(align, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *out = block;
    return 0;
}

}  // extern "C"

int main(int argc, char** argv) {
    using tarnwick::tools::CompressFormat;
    using tarnwick::tools::EncodeQuality;
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "full") == 0)) {
        std::fprintf(stderr, "usage: %s <picture> <bc7|astc> <fastest|default|highest> [full]\n",
                     argv[0]);
        return 2;
    }
    const bool chain = argc == 5;
    const CompressFormat format =
        std::strcmp(argv[2], "astc") == 0 ? CompressFormat::ASTC4x4 : CompressFormat::BC7;
    const EncodeQuality quality = std::strcmp(argv[3], "fastest") == 0   ? EncodeQuality::Fastest
                                  : std::strcmp(argv[3], "highest") == 0 ? EncodeQuality::Highest
                                                                         : EncodeQuality::Default;

    tarnwick::testkit::Picture picture;
    std::string reason;
    if (!tarnwick::testkit::load_picture(argv[1], picture, &reason)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
        return 2;
    }
    const std::uint32_t width = picture.width;
    const std::uint32_t height = picture.height;

    std::vector<std::uint8_t> output;
    reset_resident_peak();
    const std::size_t resident_before = status_bytes("VmRSS:");
    const std::size_t heap_before = s_live_bytes.load();
    s_peak_bytes.store(heap_before);
    tarnwick::tools::TextureSettings settings;
    settings.format = format;
    settings.quality = quality;
    settings.mip_levels = tarnwick::tools::k_full_mip_chain;
    const bool ok =
        chain ? tarnwick::tools::encode_texture_to_ktx(picture.texels.data(), width, height,
                                                       settings, output)
              : tarnwick::tools::encode_to_ktx(picture.texels.data(), width, height, format,
                                               quality, output);
    const std::size_t heap_peak = s_peak_bytes.load() - heap_before;
    const std::size_t resident_mark = status_bytes("VmHWM:");
    const std::size_t resident_peak =
        resident_mark > resident_before ? resident_mark - resident_before : 0;

    const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / 1048576.0; };
    std::printf(
        "%-18s %5ux%-5u %-4s %-7s %-5s %s file %7.2f MiB | heap %6.2f MiB | resident %6.2f MiB | ",
        argv[1], width, height, argv[2], argv[3], chain ? "chain" : "one", ok ? "ok" : "FAILED",
        mib(output.size()),
        mib(heap_peak), mib(resident_peak));
    if (format != CompressFormat::BC7) {
        std::printf("no bound: astc-encoder's own context comes on top\n");
        return ok ? 0 : 1;
    }
    const std::size_t texels = std::size_t{width} * height;
    const std::size_t bound = (chain ? 4 : 2) * texels + (std::size_t{1} << 20);
    const bool holds = heap_peak <= bound && resident_peak <= bound;
    std::printf("bound %d B/texel + 1 MiB = %.2f MiB: %s\n", chain ? 4 : 2, mib(bound),
                holds               ? "holds"
                : heap_peak > bound ? "EXCEEDED (heap)"
                                    : "EXCEEDED (resident)");
    return !ok ? 1 : (holds ? 0 : 3);
}
