#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace tarnwick::tools {

namespace {

// As the kernel's own limit on following symbolic links (ELOOP).
constexpr int k_max_link_hops = 40;
// Room left in a 255-byte file name for the temporary name's dot and suffix.
constexpr std::size_t k_max_temp_base = 200;
constexpr const char k_temp_suffix[] = ".tmpXXXXXX";
const int k_cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int k_cleanup_signal_count = sizeof k_cleanup_signals / sizeof k_cleanup_signals[0];

// The temporary file that exists right now, for the signal handler; null when there is none.
const char* volatile s_pending_temp = nullptr;
struct sigaction s_previous_actions[k_cleanup_signal_count];
bool s_installed[k_cleanup_signal_count] = {};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_null_device(const struct stat& info) {
    return S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
}

// Async-signal-safe: unlink(2), then the signal's own default action.
extern "C" void on_cleanup_signal(int signal_number) {
    const char* temp = s_pending_temp;
    if (temp != nullptr) {
        unlink(temp);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered as soon as this handler returns
}

// Signals the caller chose to ignore stay ignored (nohup, say).
void install_cleanup_handlers() {
    struct sigaction action {};
    action.sa_handler = on_cleanup_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < k_cleanup_signal_count; ++i) {
        struct sigaction previous {};
        s_installed[i] = false;
        if (sigaction(k_cleanup_signals[i], nullptr, &previous) == 0 &&
            previous.sa_handler != SIG_IGN &&
            sigaction(k_cleanup_signals[i], &action, &s_previous_actions[i]) == 0) {
            s_installed[i] = true;
        }
    }
}

void restore_signal_handlers() {
    for (int i = 0; i < k_cleanup_signal_count; ++i) {
        if (s_installed[i]) {
            sigaction(k_cleanup_signals[i], &s_previous_actions[i], nullptr);
            s_installed[i] = false;
        }
    }
}

void block_cleanup_signals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : k_cleanup_signals) {
        sigaddset(&set, signal_number);
    }
    sigprocmask(how, &set, nullptr);
}

// The path a write to `path` lands on when it names a symbolic link: the links followed by their
// text, the last one's target kept even when it does not exist yet. False on a loop.
bool resolve_links(const std::string& path, std::string& target) {
    std::string current = path;
    for (int hop = 0; hop < k_max_link_hops; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) {
            return false;
        }
        const std::string text(link, static_cast<std::size_t>(length));
        if (text[0] == '/') {
            current = text;
        } else {
            const std::size_t slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) +
                      text;
        }
    }
    return false;
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = write(fd, next, left);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;  // EFBIG under a file-size limit, EPIPE for a closed pipe, ENOSPC ...
        }
        next += put;
        left -= static_cast<std::size_t>(put);
    }
    return true;
}

// Devices, FIFOs, sockets: there is nothing to rename over, so they are written as they are.
WriteOutcome write_in_place(const char* path, const std::vector<std::uint8_t>& bytes) {
    // Without O_NONBLOCK, opening a FIFO that nobody reads would wait forever; with it the open
    // fails at once (ENXIO). Writes block as usual afterwards.
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return WriteOutcome::OpenFailed;
    }
    const int flags = fcntl(fd, F_GETFL);
    const bool blocking = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    const bool written = blocking && write_all(fd, bytes);
    const bool closed = close(fd) == 0;
    return written && closed ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

// Flushes the folder's entry of the renamed file; a folder that refuses is not an error of ours.
void sync_folder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

WriteOutcome replace_file(const std::string& target, const struct stat* existing,
                          const std::vector<std::uint8_t>& bytes) {
    // Every string is made before the temporary file exists, so that running out of memory
    // cannot leave it behind.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0              ? std::string("/")
                                                         : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                       "." + base.substr(0, k_max_temp_base) + k_temp_suffix;

    // The temporary name is cut to fit, so a target name or path the file system cannot hold
    // would only fail at the rename, after the whole write: refused here, before anything exists.
    const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (base.size() > static_cast<std::size_t>(name_max > 0 ? name_max : NAME_MAX) ||
        target.size() >= PATH_MAX) {
        return WriteOutcome::OpenFailed;
    }

    mode_t mode = 0;
    if (existing != nullptr) {
        mode = existing->st_mode & 0777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    install_cleanup_handlers();
    block_cleanup_signals(SIG_BLOCK);
    const int fd = mkostemp(&temp[0], O_CLOEXEC);  // O_EXCL, random name, mode 0600
    if (fd >= 0) {
        s_pending_temp = temp.c_str();
    }
    block_cleanup_signals(SIG_UNBLOCK);
    if (fd < 0) {
        restore_signal_handlers();
        return WriteOutcome::OpenFailed;
    }

    bool ok = fchmod(fd, mode) == 0;
    if (ok && existing != nullptr) {
        // Only a privileged process can give the file away; anyone else keeps their own owner.
        const int ignored = fchown(fd, existing->st_uid, existing->st_gid);
        (void)ignored;
    }
    ok = ok && write_all(fd, bytes);
    ok = ok && fsync(fd) == 0;  // on disk before it takes the target's name
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;

    block_cleanup_signals(SIG_BLOCK);
    if (!ok) {
        unlink(temp.c_str());
    }
    s_pending_temp = nullptr;
    block_cleanup_signals(SIG_UNBLOCK);
    restore_signal_handlers();
    if (!ok) {
        return WriteOutcome::WriteFailed;
    }
    sync_folder(folder);
    return WriteOutcome::Written;
}

}  // namespace

OutputCheck check_output_path(const char* input_path, const char* output_path) {
    struct stat output {};
    if (stat(output_path, &output) != 0 || is_null_device(output)) {
        return OutputCheck::Usable;
    }
    struct stat other {};
    if (stat(input_path, &other) == 0 && same_file(output, other)) {
        return OutputCheck::SameAsInput;
    }
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fstat(fd, &other) == 0 && same_file(output, other)) {
            return OutputCheck::SameAsConsole;
        }
    }
    return OutputCheck::Usable;
}

WriteOutcome write_output_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    // The kernel's view first: it follows every link, /dev/stdout and /proc/self/fd/N included,
    // whose text is no path at all when they lead to a pipe.
    struct stat info {};
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? WriteOutcome::OpenFailed : write_in_place(path, bytes);
    }

    std::string target;
    if (!resolve_links(path, target)) {
        return WriteOutcome::OpenFailed;
    }
    struct stat existing {};
    if (stat(target.c_str(), &existing) != 0) {
        return replace_file(target, nullptr, bytes);
    }
    if (!S_ISREG(existing.st_mode)) {
        return WriteOutcome::OpenFailed;  // changed under us since the first look
    }
    // Renaming needs only the folder's permission; the file's own still decides, as before.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return WriteOutcome::OpenFailed;
    }
    return replace_file(target, &existing, bytes);
}

}  // namespace tarnwick::tools
