#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// Severity of a log line. Values 4..255 are accepted and printed as "???" on standard error.
enum class LogLevel : std::uint8_t {
    Info = 0,
    Warn = 1,
    Error = 2,
    Fatal = 3,
};

// Receives every log line after it has been printed: the level, the formatted message (no prefix,
// no line break; valid only during the call) and the user pointer given to set_log_sink.
using LogSinkFn = void (*)(LogLevel level, const char* message, void* user_data);

// Formats one message (cut to 1023 characters), keeps "[LEVEL] base:line | message" (cut to 255
// characters) in a ring of the 64 most recent lines, prints the line on stdout (Info, Warn) or
// stderr (every other level) and flushes it, then passes the message to the sink if one is set.
// Allocates no heap memory. Not thread-safe: calls must not overlap. file and format must not be
// null.
void log_write(LogLevel level, const char* file, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// Installs the sink and its user pointer, replacing any earlier pair; a null sink turns it off.
void set_log_sink(LogSinkFn sink, void* user_data);

// The installed sink, or null.
LogSinkFn get_log_sink();

// Copies up to max_lines of the most recent ring lines, oldest first, each followed by '\n', into
// buffer and NUL-terminates it. Stops at the first line that does not fit with room for its line
// feed and the final NUL. A null buffer or a size of 0 leaves the buffer untouched.
void get_recent_log_lines(char* buffer, std::uint64_t buffer_size, std::uint64_t max_lines);

}  // namespace tarnwick

// Call-site macros: each passes its own source file and line.
#define TW_LOG_INFO(...) ::tarnwick::log_write(::tarnwick::LogLevel::Info, __FILE__, __LINE__, __VA_ARGS__)
#define TW_LOG_WARN(...) ::tarnwick::log_write(::tarnwick::LogLevel::Warn, __FILE__, __LINE__, __VA_ARGS__)
#define TW_LOG_ERROR(...) ::tarnwick::log_write(::tarnwick::LogLevel::Error, __FILE__, __LINE__, __VA_ARGS__)
#define TW_LOG_FATAL(...) ::tarnwick::log_write(::tarnwick::LogLevel::Fatal, __FILE__, __LINE__, __VA_ARGS__)
