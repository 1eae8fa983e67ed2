#include "decode_watchdog.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "printable_name.h"

namespace tarnwick::tools {

namespace {

// As the engine log: the message is cut to 1023 characters, the prefix adds level, file, line.
constexpr std::size_t k_message_capacity = 1024;
constexpr std::size_t k_line_capacity = k_message_capacity + 512;

// Filled before the timer starts and only read by the handler.
char s_timeout_line[k_line_capacity];
std::size_t s_timeout_line_length = 0;
struct sigaction s_previous_action;
bool s_armed = false;

const char* base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

// Async-signal-safe: write(2) and _exit(2) only.
extern "C" void on_decode_timeout(int /*signal_number*/) {
    const char* next = s_timeout_line;
    std::size_t left = s_timeout_line_length;
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, next, left);
        if (written <= 0) {
            break;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    _exit(1);
}

void set_timer(unsigned cpu_seconds) {
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(cpu_seconds);
    setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace

void arm_decode_watchdog(unsigned cpu_seconds, const char* file, int line,
                         const char* input_path) {
    char message[k_message_capacity];
    std::snprintf(message, sizeof message, "Failed to decode image '%s': decoding timed out",
                  printable_name(input_path).c_str());
    // The message is cut like the log cuts it, so the whole line always fits.
    const int length = std::snprintf(s_timeout_line, sizeof s_timeout_line, "[ERROR] %s:%d | %s\n",
                                     base_name(file), line, message);
    s_timeout_line_length = length < 0 ? 0 : std::strlen(s_timeout_line);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_decode_timeout;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGPROF, &action, &s_previous_action) != 0) {
        return;  // without a handler the timer would kill the process silently
    }
    s_armed = true;
    set_timer(cpu_seconds == 0 ? 1 : cpu_seconds);
}

void disarm_decode_watchdog() {
    if (!s_armed) {
        return;
    }
    set_timer(0);
    sigaction(SIGPROF, &s_previous_action, nullptr);
    s_armed = false;
}

}  // namespace tarnwick::tools
