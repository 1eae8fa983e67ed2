#include "pipelined_conversion.h"

#include <bimg/png_reader.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "decode_watchdog.h"

namespace tarnwick::tools {
namespace {

// The decoder writes every page of the texel buffer once, top first. In 4 KiB pages that is a
// fault per 1024 texels on the decoding thread, which the encode waits behind; where the system
// gives huge pages only on request, the whole 2 MiB pages inside the block are asked for before
// any is touched. A refused advice changes nothing.
void advise_huge_pages(void* block, std::size_t size) {
    constexpr std::uintptr_t k_huge = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (first + k_huge - 1) / k_huge * k_huge;
    const std::uintptr_t end = (first + size) / k_huge * k_huge;
    if (block != nullptr && end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

void publish_rows(void* gate, std::uint32_t rows) {
    static_cast<bimg::RowsReady*>(gate)->publish(rows);
}

bool is_png(const std::string& bytes) {
    static const char k_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), k_signature, 8) == 0;
}

}  // namespace

PipelinedEncode::~PipelinedEncode() {
    if (m_started) {
        abandon();
    }
}

bool PipelinedEncode::start(std::uint32_t width, std::uint32_t height,
                            const TextureSettings& settings) {
    if (m_started) {
        return false;
    }
    const std::size_t bytes = std::size_t{width} * height * 4;
    m_pixels.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
    if (!m_pixels) {
        return false;
    }
    advise_huge_pages(m_pixels.get(), bytes);
    m_width = width;
    m_height = height;
    m_settings = settings;
    if (pthread_create(&m_thread, nullptr, &PipelinedEncode::thread_main, this) != 0) {
        m_pixels.reset();
        return false;
    }
    m_started = true;
    m_joined = false;
    return true;
}

void* PipelinedEncode::thread_main(void* opaque) {
    PipelinedEncode& self = *static_cast<PipelinedEncode*>(opaque);
    EncodeProgress relay;
    relay.report = &PipelinedEncode::relay_progress;
    relay.user = &self;
    self.m_encoded = encode_texture_to_ktx(self.m_pixels.get(), self.m_width, self.m_height,
                                           self.m_settings, self.m_output, relay, &self.m_rows);
    return nullptr;
}

void PipelinedEncode::relay_progress(void* opaque, std::uint64_t done, std::uint64_t total) {
    PipelinedEncode& self = *static_cast<PipelinedEncode*>(opaque);
    self.m_last_done = done;
    self.m_last_total = total;
    if (self.m_progress_on.load(std::memory_order_acquire) && self.m_progress.report != nullptr) {
        self.m_progress.report(self.m_progress.user, done, total);
    }
}

void PipelinedEncode::join() {
    if (!m_joined) {
        pthread_join(m_thread, nullptr);
        m_joined = true;
    }
}

void PipelinedEncode::abandon() {
    m_rows.fail();
    join();
    m_pixels.reset();
    std::vector<std::uint8_t>().swap(m_output);
    m_started = false;
}

bool PipelinedEncode::finish(std::vector<std::uint8_t>& output, const EncodeProgress& progress) {
    if (!m_started) {
        return false;
    }
    m_progress = progress;
    m_progress_on.store(true, std::memory_order_release);
    join();
    // An encode that ended while the picture decoded has told nobody yet.
    if (progress.report != nullptr && m_last_total > 0) {
        progress.report(progress.user, m_last_done, m_last_total);
    }
    // The decoded picture is the largest buffer of the run: given back before writing.
    m_pixels.reset();
    m_started = false;
    if (!m_encoded) {
        return false;
    }
    output.swap(m_output);
    std::vector<std::uint8_t>().swap(m_output);
    return true;
}

DecodedPicture read_picture_encoding(const char* path, const DecodeLimits& limits,
                                     const TextureSettings& settings, unsigned timeout_cpu_seconds,
                                     const char* log_file, int log_line, PipelinedEncode& encode) {
    std::string input;
    DecodedPicture refused;
    if (!read_input_file(path, limits, input, refused)) {
        return refused;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());

    // decode_picture's own checks first, under the watchdog as it would run them; only this
    // thread runs yet, so the watchdog counts this work alone. A PNG whose checks passed is not
    // checked again below, nor given to the reader again once it gave up on it.
    bool checked = false;
    bool try_png_reader = true;
    if (is_png(input)) {
        arm_decode_watchdog(timeout_cpu_seconds, log_file, log_line, path);
        HeaderCheck check = check_picture_header(data, input.size(), limits);
        bimg::PngReader reader;
        const bool taken = check.decodes && check.sized && reader.start(data, input.size()) &&
                           reader.width() == static_cast<std::uint32_t>(check.width) &&
                           reader.height() == static_cast<std::uint32_t>(check.height) &&
                           mip_levels_for(settings, reader.width(), reader.height()) <=
                               full_mip_count(reader.width(), reader.height());
        disarm_decode_watchdog();
        if (!check.decodes) {
            return std::move(check.refused);  // what decode_picture would return
        }
        checked = true;
        try_png_reader = check.sized;  // as decode_picture chooses
        if (taken && encode.start(reader.width(), reader.height(), settings)) {
            bimg::PngRowSink sink;
            sink.rowsDone = &publish_rows;
            sink.userData = &encode.rows();
            // The reader's inflate runs on this thread: bounded by this thread's CPU time,
            // which the encoder's workers do not use up.
            arm_decode_watchdog_for_this_thread(timeout_cpu_seconds, log_file, log_line, path);
            bimg::PngDecodeFault fault = bimg::PngDecodeFault::Declined;
            const bool decoded = reader.decode(encode.pixels(), &sink, &fault);
            disarm_decode_watchdog();
            if (decoded) {
                // The file's bytes are not needed once decoded: peak memory falls by its size.
                std::string().swap(input);
                DecodedPicture picture;
                picture.status = DecodeStatus::Decoded;
                picture.width = static_cast<int>(reader.width());
                picture.height = static_cast<int>(reader.height());
                picture.channels = reader.channels();
                return picture;
            }
            encode.abandon();
            // A refused palette index is refused below as the plain road refuses it (a rare
            // file, decoded again to that end); any other failure goes straight to stb.
            try_png_reader = fault == bimg::PngDecodeFault::PaletteIndex;
        }
    }

    // Any other file, or one the reader gave up on: decoded as read_picture does.
    arm_decode_watchdog(timeout_cpu_seconds, log_file, log_line, path);
    DecodedPicture picture =
        checked ? decode_checked_picture(data, input.size(), limits, try_png_reader)
                : decode_picture(data, input.size(), limits);
    disarm_decode_watchdog();
    std::string().swap(input);
    return picture;
}

}  // namespace tarnwick::tools
