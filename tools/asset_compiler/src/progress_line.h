#pragma once

// The one progress line of an encoding on standard error, for people watching a terminal.

#include <time.h>

#include <cstddef>

#include "texture_encoder.h"

// An encoding shorter than this shows no progress line; the tool's test build sets 0 at compile
// time so that tests need no long encode (the tool reads no environment variable).
#ifndef TW_PROGRESS_AFTER_MS
#define TW_PROGRESS_AFTER_MS 1000
#endif

namespace tarnwick::tools {

// Draws "Encoding: <n>%" (the share of blocks done) on standard error, redrawn in place, once the
// encoding has run for after_ms milliseconds, and only when standard error is a terminal: scripts
// and pipes see nothing of it. finish() erases the line; it must come before any other output on
// the terminal. All calls come from the thread that encodes.
class ProgressLine {
public:
    explicit ProgressLine(unsigned after_ms);
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // What encode_texture_to_ktx reports to; valid while this object lives.
    EncodeProgress sink();
    // Erases the line if it was drawn; nothing is drawn after it.
    void finish();

private:
    static void report(void* self, std::uint64_t done, std::uint64_t total);
    void draw(const char* text, std::size_t length);

    bool m_active = false;
    timespec m_start{};
    unsigned m_after_ms = 0;
    int m_shown_percent = -1;
    std::size_t m_drawn_length = 0;
};

}  // namespace tarnwick::tools
