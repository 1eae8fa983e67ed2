// Fuzz target: the pipelined road against the plain one. A PNG file goes through
// read_picture_encoding (the reader feeding its rows to an encode already running, giving up
// part-way, the fallback to stb) and through read_picture then encode_picture; the outcomes must
// be equal: the status, the reason text, the picture's numbers, whether it encoded, and the
// KTX bytes. Pictures up to 640 x 640 texels are taken, so that the reader's row thread (inflated
// rows of 1 MiB and more) runs too. Mutations as png_reader_fuzzer's (png_mutations.h). An input
// of even length goes to BC7, an odd one to ASTC 4x4; both at the fastest quality.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "pipelined_conversion.h"
#include "png_mutations.h"

namespace {

using tarnwick::tools::CompressFormat;
using tarnwick::tools::DecodedPicture;
using tarnwick::tools::DecodeStatus;

constexpr std::uint32_t k_fuzz_max_side = 640;
constexpr std::uint64_t k_fuzz_max_texels = 640 * 640;
constexpr std::uint64_t k_fuzz_max_input_bytes = 4 << 20;
// Far above the fuzzer's own timeout: a decode the watchdog would end is a finding anyway.
constexpr unsigned k_timeout_cpu_seconds = 60;

// Says which check failed, so that a finding reads at once.
void require(bool condition, const char* what = "") {
    if (!condition) {
        std::fprintf(stderr, "pipelined_road_fuzzer: roads differ: %s\n", what);
        std::abort();
    }
}

// The roads read a path: one scratch file per process.
const std::string& scratch_path() {
    static const std::string s_path = [] {
        char name[] = "/tmp/tarnwick_fuzz_pipelined_XXXXXX";
        const int fd = mkstemp(name);
        require(fd >= 0);
        close(fd);
        return std::string(name);
    }();
    return s_path;
}

struct Outcome {
    DecodedPicture picture;
    bool encoded = false;
    std::vector<std::uint8_t> ktx;
};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    return tarnwick::fuzz::mutate_png(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || size > k_fuzz_max_input_bytes || std::memcmp(data, k_signature, 8) != 0) {
        return 0;
    }
    const std::string& path = scratch_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr);
    require(std::fwrite(data, 1, size, file) == size);
    require(std::fclose(file) == 0);

    tarnwick::tools::TextureSettings settings;
    settings.format = size % 2 == 0 ? CompressFormat::BC7 : CompressFormat::ASTC4x4;
    settings.quality = tarnwick::tools::EncodeQuality::Fastest;
    tarnwick::tools::DecodeLimits limits;
    limits.format = settings.format;
    limits.max_input_bytes = k_fuzz_max_input_bytes;
    limits.max_side = k_fuzz_max_side;
    limits.max_texels = k_fuzz_max_texels;

    Outcome pipelined;
    {
        tarnwick::tools::PipelinedEncode encode;
        pipelined.picture = tarnwick::tools::read_picture_encoding(
            path.c_str(), limits, settings, k_timeout_cpu_seconds, __FILE__, __LINE__, encode);
        if (encode.started()) {
            require(pipelined.picture.status == DecodeStatus::Decoded, "started, not decoded");
            pipelined.encoded = encode.finish(pipelined.ktx, {});
        } else if (pipelined.picture.status == DecodeStatus::Decoded) {
            pipelined.encoded =
                tarnwick::tools::encode_picture(pipelined.picture, settings, pipelined.ktx);
        }
    }
    Outcome plain;
    plain.picture = tarnwick::tools::read_picture(path.c_str(), limits, k_timeout_cpu_seconds,
                                                  __FILE__, __LINE__);
    if (plain.picture.status == DecodeStatus::Decoded) {
        plain.encoded = tarnwick::tools::encode_picture(plain.picture, settings, plain.ktx);
    }

    require(pipelined.picture.status == plain.picture.status, "status");
    require(std::strcmp(pipelined.picture.reason, plain.picture.reason) == 0, "reason");
    if (plain.picture.status != DecodeStatus::Failed) {
        require(pipelined.picture.width == plain.picture.width, "width");
        require(pipelined.picture.height == plain.picture.height, "height");
        require(pipelined.picture.channels == plain.picture.channels, "channels");
    }
    require(pipelined.encoded == plain.encoded, "encoded");
    require(pipelined.ktx == plain.ktx, "bytes");
    return 0;
}
