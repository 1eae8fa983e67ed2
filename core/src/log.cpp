#include "tarnwick/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarnwick {

namespace {

constexpr std::size_t k_message_size = 1024;
constexpr std::uint64_t k_ring_slots = 64;
constexpr std::size_t k_ring_line_size = 256;

// Process-wide and zero at start; log calls must not overlap, so nothing guards it.
char s_log_ring[k_ring_slots][k_ring_line_size];
std::uint64_t s_ring_pos = 0;    // slot the next line goes to
std::uint64_t s_ring_count = 0;  // filled slots, never decreases
LogSinkFn s_log_sink = nullptr;
void* s_log_sink_userdata = nullptr;

// The part after the last '/' or '\', whichever comes last; the whole path when it has neither.
const char* base_name(const char* path) {
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            base = c + 1;
        }
    }
    return base;
}

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Fatal:
            return "FATAL";
    }
    return "???";
}

}  // namespace

void log_write(LogLevel level, const char* file, int line, const char* format, ...) {
    // Everything goes through fixed buffers: no heap memory is touched here.
    char message[k_message_size];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (formatted < 0) {
        message[0] = '\0';  // an encoding error leaves the buffer's contents unspecified
    }

    const char* base = base_name(file);
    const char* name = level_name(level);

    // The ring line is cut to its slot; the console line below is not.
    const int ring_length = std::snprintf(s_log_ring[s_ring_pos], k_ring_line_size,
                                          "[%s] %s:%d | %s", name, base, line, message);
    if (ring_length < 0) {
        s_log_ring[s_ring_pos][0] = '\0';
    }
    s_ring_pos = (s_ring_pos + 1) % k_ring_slots;
    if (s_ring_count < k_ring_slots) {
        ++s_ring_count;
    }

    // Console errors are deliberately ignored: the log has no one to report them to.
    std::FILE* stream = (level == LogLevel::Info || level == LogLevel::Warn) ? stdout : stderr;
    std::fprintf(stream, "[%s] %s:%d | %s\n", name, base, line, message);
    std::fflush(stream);

    if (s_log_sink != nullptr) {
        s_log_sink(level, message, s_log_sink_userdata);
    }
}

void set_log_sink(LogSinkFn sink, void* user_data) {
    s_log_sink = sink;
    s_log_sink_userdata = user_data;
}

LogSinkFn get_log_sink() { return s_log_sink; }

void get_recent_log_lines(char* buffer, std::uint64_t buffer_size, std::uint64_t max_lines) {
    if (buffer == nullptr || buffer_size == 0) {
        return;
    }
    buffer[0] = '\0';

    const std::uint64_t wanted = max_lines < s_ring_count ? max_lines : s_ring_count;
    if (wanted == 0) {
        return;
    }

    // Oldest of the selected lines: before the ring is full the lines sit in slots 0..count-1;
    // once full, s_ring_pos names the oldest line.
    std::uint64_t slot = s_ring_count == k_ring_slots
                             ? (s_ring_pos + k_ring_slots - wanted) % k_ring_slots
                             : s_ring_count - wanted;

    std::uint64_t written = 0;
    for (std::uint64_t i = 0; i < wanted; ++i) {
        const char* text = s_log_ring[slot];
        const std::uint64_t length = std::strlen(text);
        // Room for the line, its line feed and the final NUL; only whole lines are copied, and
        // the first line that does not fit ends the copy.
        if (written + length + 2 > buffer_size) {
            break;
        }
        std::memcpy(buffer + written, text, length);
        buffer[written + length] = '\n';
        written += length + 1;
        slot = (slot + 1) % k_ring_slots;
    }
    buffer[written] = '\0';
}

}  // namespace tarnwick
