/*
 * Builds throwaway directories, files and links for tests, and runs a check in a forked child that
 * can give up root first. A fixture step that reports an error prints it and aborts the process.
 * The child's result travels back in two parts: text through a pipe, and an exit status that says
 * how the parent should treat that text.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarnwick::test {

namespace {

constexpr unsigned k_nobody_id = 65534;

// Reads errno, so it has to be called before anything else can overwrite the failing call's value.
[[noreturn]] void fixture_failed(const char* what, const std::string& path) {
    std::fprintf(stderr, "test fixture: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::abort();
}

// Makes every directory below root writable and searchable again, so that removal can reach it.
void open_up(const std::filesystem::path& root) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(root, ec);
    for (const std::filesystem::recursive_directory_iterator end{}; !ec && it != end;
         it.increment(ec)) {
        // The iterator descends on increment, so a mode 0000 directory is opened just before it is
        // entered. is_directory follows links; without the symlink test, chmod would change a
        // target that may lie outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            ::chmod(it->path().c_str(), 0755);
        }
    }
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace

TempDir::TempDir() {
    // As root the tests hand fixtures to uid 65534, which a private $TMPDIR (mode 0700, as
    // pam_tmpdir sets up) would lock out; /tmp is open to every user.
    const char* tmp = ::geteuid() == 0 ? nullptr : std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarnwick_core_test.XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        fixture_failed("mkdtemp", pattern);
    }
    m_path = pattern;
    // mkdtemp creates the directory with mode 0700, which would keep a child running as uid 65534
    // from reaching the fixtures.
    if (::chmod(m_path.c_str(), 0755) != 0) {
        fixture_failed("chmod", m_path);
    }
}

TempDir::~TempDir() {
    ::chmod(m_path.c_str(), 0755);
    // The walk yields only entries below the root, so the root's own mode has to be restored
    // before it.
    open_up(m_path);
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void put_file(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fixture_failed("open", path);
    }
    write_all(fd, bytes);
    if (::close(fd) != 0) {
        fixture_failed("close", path);
    }
}

std::string get_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fixture_failed("open", path);
    }
    std::string bytes;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (got < 0) {
        fixture_failed("read", path);
    }
    return bytes;
}

void make_dir(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        fixture_failed("mkdir", path);
    }
    // chmod, not mkdir's mode, so that the umask does not change the bits.
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        fixture_failed("chmod", path);
    }
}

void make_symlink(const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        fixture_failed("symlink", link);
    }
}

// lstat does not follow links, so a dangling symlink counts as present.
bool path_present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The body must report through ChildReport: a gtest failure raised in the child does not reach the
// parent's results. The assertions and the skip here return from this function only, so the
// calling test continues after it.
void run_in_child(Privileges privileges, const std::function<void(ChildReport&)>& body) {
    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0) << std::strerror(errno);
    // Nothing buffered may be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);

    if (pid == 0) {
        ::close(channel[0]);
        ChildReport report;
        if (privileges == Privileges::DropToNobody && ::geteuid() == 0) {
            // The uid goes last, because once root is given up the groups can no longer be
            // changed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(k_nobody_id) != 0 ||
                ::setuid(k_nobody_id) != 0) {
                report.skip(std::string("cannot switch to uid/gid 65534 to test permissions: ") +
                            std::strerror(errno));
            }
        }
        if (report.skip_reason.empty()) {
            body(report);
        }
        // A skip outranks failures: if the body recorded both, only the reason is sent and the
        // status is 2.
        const bool skipped = !report.skip_reason.empty();
        write_all(channel[1], skipped ? report.skip_reason : report.failures);
        // _exit: the child must not run the test framework's or anyone's exit handlers.
        ::_exit(skipped ? 2 : (report.failures.empty() ? 0 : 1));
    }

    ::close(channel[1]);
    std::string text;
    char chunk[1024];
    ssize_t got = 0;
    // Drains the pipe before waitpid, since a child with more text than the pipe holds would block
    // in write and never exit. End of file arrives only because the parent has closed its own
    // write end.
    while ((got = ::read(channel[0], chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    switch (WEXITSTATUS(status)) {
        case 0:
            return;
        case 1:
            ADD_FAILURE() << "checks failed in the child process:\n" << text;
            return;
        case 2:
            GTEST_SKIP() << text;
        default:
            ADD_FAILURE() << "child exited with status " << WEXITSTATUS(status) << "\n" << text;
    }
}

bool permission_is_enforced(ChildReport& report, const std::string& path, int mode) {
    // Meant for a path whose mode should deny access, so success here means the bits are being
    // bypassed. Any access error, even a missing path, counts as enforced.
    if (::access(path.c_str(), mode) == 0) {
        report.skip("permission bits are not enforced for uid " + std::to_string(::geteuid()) +
                    " (capabilities?), so a permission test would show nothing");
        return false;
    }
    return true;
}

}  // namespace tarnwick::test
