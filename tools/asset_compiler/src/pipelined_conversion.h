#pragma once

// The read-and-decode road with the encode started before the decode: for a PNG file the fast
// PNG reader takes, the encoder's workers start on the first rows while the reader still writes
// the rest. The files, texts and statuses are those of read_picture followed by encode_picture;
// only the time differs.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include <bimg/rows_ready.h>

#include "conversion.h"
#include "texture_encoder.h"

namespace tarnwick::tools {

// One encode running on a thread of its own while its pixels are decoded into the buffer it
// encodes from. Owns that buffer, the thread and the rows gate; the destructor stops and joins
// an encode still running.
class PipelinedEncode {
public:
    PipelinedEncode() = default;
    ~PipelinedEncode();
    PipelinedEncode(const PipelinedEncode&) = delete;
    PipelinedEncode& operator=(const PipelinedEncode&) = delete;

    // True while an encode has been started and not yet finished or abandoned.
    bool started() const { return m_started; }

    // Allocates width x height RGBA8 texels (std::malloc, released as decoded pixels are) and
    // starts encoding them with settings on a new thread, row by row as they are published.
    // False, with nothing allocated or started, when the memory or the thread cannot be had.
    bool start(std::uint32_t width, std::uint32_t height, const TextureSettings& settings);
    // The buffer the rows are written into, top first, and the gate they are published to.
    std::uint8_t* pixels() const { return m_pixels.get(); }
    bimg::RowsReady& rows() { return m_rows; }

    // The decode failed: the encode is stopped, joined and its buffer released.
    void abandon();

    // Waits for the encode, which has all rows by now, then releases the pixels. progress gets
    // the encode's reports from now on, and once the encode has ended its last report again, on
    // this thread: reports made while the decode ran are not passed on, since the progress line
    // belongs after the input's log line. True with output holding the KTX file as
    // encode_picture writes it; false, output untouched, when the encoder refused.
    bool finish(std::vector<std::uint8_t>& output, const EncodeProgress& progress);

private:
    static void* thread_main(void* self);
    static void relay_progress(void* self, std::uint64_t done, std::uint64_t total);
    void join();

    DecodedPixels m_pixels;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    TextureSettings m_settings;
    bimg::RowsReady m_rows;
    pthread_t m_thread{};
    bool m_started = false;
    bool m_joined = true;
    bool m_encoded = false;
    std::vector<std::uint8_t> m_output;
    EncodeProgress m_progress;                // set before m_progress_on
    std::atomic<bool> m_progress_on{false};
    // The encode's last report, written on its thread, read after the join.
    std::uint64_t m_last_done = 0;
    std::uint64_t m_last_total = 0;
};

// As read_picture (same outcomes, texts and watchdog), except when the file is a PNG the fast
// reader takes and every check of decode_picture passes (a mip chain too: its lower levels are
// made once level 0 is decoded, while level 0 encodes): then the
// encode starts into `encode` before the decode, and the picture returned is Decoded with its
// numbers but without pixels (encode holds them: finish() gives the file). When the reader fails
// part-way, the encode is abandoned and stb decodes the file under the watchdog as read_picture
// would, so the outcome is exactly read_picture's. The reader runs under the watchdog on its
// own thread's CPU time (arm_decode_watchdog_for_this_thread), since the process-wide count
// would take in the encoder's workers: a stream that would keep it busy ends with the same
// "decoding timed out" line as a decoder that does.
DecodedPicture read_picture_encoding(const char* path, const DecodeLimits& limits,
                                     const TextureSettings& settings, unsigned timeout_cpu_seconds,
                                     const char* log_file, int log_line, PipelinedEncode& encode);

}  // namespace tarnwick::tools
