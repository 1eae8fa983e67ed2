#pragma once

// A CPU-time bound around decoding. A decoder stuck on a hostile file (the Radiance HDR
// run-length loop on a truncated stream spins forever) cannot be interrupted from inside, so the
// process ends itself from a signal handler with a line prepared beforehand.

namespace tarnwick::tools {

// Arms a one-shot timer of cpu_seconds of process CPU time (ITIMER_PROF). If it fires before
// disarm_decode_watchdog(), the handler writes one error log line, formatted now as the engine
// log would ("[ERROR] <base name of file>:<line> | Failed to decode image '<input_path>':
// decoding timed out", the path as printable_name shows it), to standard error and ends the
// process with status 1 through _exit: no destructor runs, no output file is touched. The text
// is copied; the arguments need not outlive the call. One watchdog at a time; not thread-safe.
void arm_decode_watchdog(unsigned cpu_seconds, const char* file, int line, const char* input_path);

// The same watchdog on the CPU time of the calling thread alone (a timer on its CPU clock), for
// a decode that runs on this thread while other threads of the process work (the pipelined
// road's encode): same line, same end. Where no such timer can be made, the process-wide one.
void arm_decode_watchdog_for_this_thread(unsigned cpu_seconds, const char* file, int line,
                                         const char* input_path);

// Stops the timer (either kind) and restores the previous SIGPROF disposition. Harmless when not
// armed.
void disarm_decode_watchdog();

}  // namespace tarnwick::tools
