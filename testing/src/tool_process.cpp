#include "tarnwick_testing/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tarnwick::testkit {

namespace {

// Far above any run of these tests, even under the sanitizers; only a real hang reaches it. The
// wall-clock alarm ends a child blocked without using CPU (in an open of a FIFO, say).
constexpr rlim_t k_child_cpu_seconds = 300;
constexpr unsigned k_child_wall_seconds = 600;

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options, int out_fd, int err_fd) {
    // Whatever the test process ignores or blocks (SIGPIPE, say) must not leak into the tool.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.stdout_file.empty()) {
        out_fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out_fd < 0) {
            _exit(126);
        }
    }
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
        _exit(126);
    }
    const rlimit cpu{k_child_cpu_seconds, k_child_cpu_seconds};
    setrlimit(RLIMIT_CPU, &cpu);
    alarm(k_child_wall_seconds);
    if (options.file_size_limit != RLIM_INFINITY) {
        const rlimit size{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    if (options.address_space_limit != RLIM_INFINITY) {
        const rlimit space{options.address_space_limit, options.address_space_limit};
        setrlimit(RLIMIT_AS, &space);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Reads both pipes until the child has closed them, whichever fills first.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options) {
    ToolRun run;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        return run;
    }
    // A terminal's master side reads like a pipe's read end; it reports EIO once the child
    // has closed the other side, which ends the draining as the end of a pipe does.
    const bool made = options.stderr_on_terminal
                          ? openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) == 0
                          : pipe2(err_pipe, O_CLOEXEC) == 0;
    if (!made) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return run;
    }
    if (options.stderr_on_terminal) {
        fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
    }
    const pid_t child = fork();
    if (child == 0) {
        exec_child(program, args, options, out_pipe[1], err_pipe[1]);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (child > 0) {
        drain(out_pipe[0], err_pipe[0], run.out, run.err);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (child < 0) {
        return run;
    }

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.max_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        run.exited = true;
        run.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal_number = WTERMSIG(status);
    }
    return run;
}

std::string without_line_numbers(const std::string& text) {
    static const std::string k_marker = "main.cpp:";
    std::string result;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(k_marker, from);
        if (at == std::string::npos) {
            result.append(text, from, std::string::npos);
            return result;
        }
        std::size_t end = at + k_marker.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        result.append(text, from, at + k_marker.size() - from);
        result += end > at + k_marker.size() ? "N" : "";
        from = end;
    }
}

TempDirectory::TempDirectory() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "tarnwick_e2e_XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

TempDirectory::~TempDirectory() {
    if (!m_path.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
}

bool path_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string read_whole_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tarnwick::testkit
