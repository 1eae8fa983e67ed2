#include "progress_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnwick::tools {

ProgressLine::ProgressLine(unsigned after_ms)
    : m_active(isatty(STDERR_FILENO) == 1), m_after_ms(after_ms) {
    if (m_active && clock_gettime(CLOCK_MONOTONIC, &m_start) != 0) {
        m_active = false;
    }
}

EncodeProgress ProgressLine::sink() {
    EncodeProgress progress;
    progress.report = &ProgressLine::report;
    progress.user = this;
    return progress;
}

void ProgressLine::report(void* opaque, std::uint64_t done, std::uint64_t total) {
    ProgressLine& line = *static_cast<ProgressLine*>(opaque);
    if (!line.m_active || total == 0) {
        return;
    }
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return;
    }
    const long long elapsed_ms = (now.tv_sec - line.m_start.tv_sec) * 1000LL +
                                 (now.tv_nsec - line.m_start.tv_nsec) / 1000000;
    if (elapsed_ms < static_cast<long long>(line.m_after_ms)) {
        return;
    }
    const int percent = static_cast<int>((done > total ? total : done) * 100 / total);
    if (percent == line.m_shown_percent) {
        return;
    }
    line.m_shown_percent = percent;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "\rEncoding: %d%%", percent);
    if (length > 0) {
        line.draw(text, static_cast<std::size_t>(length));
        // Without the carriage return, the line's visible width.
        line.m_drawn_length = static_cast<std::size_t>(length) - 1;
    }
}

void ProgressLine::finish() {
    if (m_active && m_drawn_length > 0) {
        char text[40];
        const std::size_t length = m_drawn_length < sizeof text - 2 ? m_drawn_length : sizeof text - 2;
        text[0] = '\r';
        std::memset(text + 1, ' ', length);
        text[length + 1] = '\r';
        draw(text, length + 2);
    }
    m_active = false;
    m_drawn_length = 0;
}

void ProgressLine::draw(const char* text, std::size_t length) {
    // The line is a courtesy: a terminal that stops taking it ends the drawing, nothing else.
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            m_active = false;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace tarnwick::tools
