#pragma once

// Running the built tool as a child process, the way a user or a build script does, and
// collecting everything it shows: both streams, the exit status and its peak memory.

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::testkit {

// AddressSanitizer reserves terabytes of shadow address space and writes shadow for every block,
// even one never touched (a 2 GiB claim costs 256 MiB of shadow), so address-space caps and peak
// memory only mean something in builds without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_memory_is_measurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool k_memory_is_measurable = false;
#else
constexpr bool k_memory_is_measurable = true;
#endif
#else
constexpr bool k_memory_is_measurable = true;
#endif

struct ToolRun {
    bool exited = false;  // false when the child ended by a signal (or could not be started)
    int exit_status = -1;
    int signal_number = 0;
    std::string out;  // standard output
    std::string err;  // standard error
    long max_rss_kib = 0;
};

struct RunOptions {
    std::string working_directory;              // empty: the test's own
    rlim_t file_size_limit = RLIM_INFINITY;     // RLIMIT_FSIZE of the child
    rlim_t address_space_limit = RLIM_INFINITY; // RLIMIT_AS of the child
    std::string stdout_file;                    // non-empty: standard output goes to this file
                                                // (created or truncated), out stays empty
    bool stderr_on_terminal = false;            // standard error on a pseudo-terminal, not a pipe
};

// Runs program with args (argv[0] is program itself), waits for it and returns what it did.
// The child starts as from a shell: every signal at its default disposition and none blocked,
// so a signal the tool does not handle itself ends it as it would a user's run. Descriptors the
// test opened without close-on-exec are inherited. A hang cannot hold the suite: the child has a
// CPU-time limit far above any run here.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options = {});

// Replaces the line number after "main.cpp:" with "N", so expected log lines need not pin
// source lines: "[INFO] main.cpp:97 | Input: ..." becomes "[INFO] main.cpp:N | Input: ...".
std::string without_line_numbers(const std::string& text);

// A fresh empty directory under the system's temporary folder, removed with its contents.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool path_exists(const std::string& path);
std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::string& bytes);

}  // namespace tarnwick::testkit
