#include "decode_watchdog.h"

#include <signal.h>
#include <sys/time.h>
#include <time.h>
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
// The timer on one thread's CPU clock, while armed that way.
timer_t s_thread_timer;
bool s_thread_timer_made = false;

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

// Prepares the line and installs the handler; false (nothing armed) without a handler.
bool prepare(const char* file, int line, const char* input_path) {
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
        return false;  // without a handler the timer would kill the process silently
    }
    s_armed = true;
    return true;
}

}  // namespace

void arm_decode_watchdog(unsigned cpu_seconds, const char* file, int line, const char* input_path) {
    disarm_decode_watchdog();
    if (prepare(file, line, input_path)) {
        set_timer(cpu_seconds == 0 ? 1 : cpu_seconds);
    }
}

void arm_decode_watchdog_for_this_thread(unsigned cpu_seconds, const char* file, int line,
                                         const char* input_path) {
    disarm_decode_watchdog();
    if (!prepare(file, line, input_path)) {
        return;
    }
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGPROF;
    if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &s_thread_timer) != 0) {
        // No thread clock timer: the process-wide one, which also counts the other threads,
        // is still a bound.
        set_timer(cpu_seconds == 0 ? 1 : cpu_seconds);
        return;
    }
    s_thread_timer_made = true;
    itimerspec timer{};
    timer.it_value.tv_sec = static_cast<time_t>(cpu_seconds == 0 ? 1 : cpu_seconds);
    timer_settime(s_thread_timer, 0, &timer, nullptr);
}

void disarm_decode_watchdog() {
    if (!s_armed) {
        return;
    }
    if (s_thread_timer_made) {
        timer_delete(s_thread_timer);
        s_thread_timer_made = false;
    } else {
        set_timer(0);
    }
    sigaction(SIGPROF, &s_previous_action, nullptr);
    s_armed = false;
}

}  // namespace tarnwick::tools
