#include "tarnwick/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_read_chunk = 16 * 1024;
constexpr const char* k_data_folder = "tarnwick_data";

template <typename T>
Result<T> failure() {
    return Result<T>{false, T{}, ErrorCode::IoError};
}

Result<void> void_failure() { return Result<void>{false, ErrorCode::IoError}; }
Result<void> void_success() { return Result<void>{true, ErrorCode::None}; }

// Type of what path names, symbolic links followed; any error counts as "nothing there".
fs::file_type type_of(const char* path) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    return ec ? fs::file_type::not_found : status.type();
}

// Closes fd on every way out of a scope.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

private:
    int m_fd;
};

}  // namespace

Result<std::string> read_file(const char* path) {
    return read_file(path, k_read_file_default_limit, nullptr);
}

Result<std::string> read_file(const char* path, std::uint64_t max_bytes, bool* too_large) {
    if (too_large != nullptr) {
        *too_large = false;
    }
    if (path == nullptr) {
        return failure<std::string>();
    }
    // Anything that exists passes here, whatever its type; only reading it tells the rest.
    const fs::file_type type = type_of(path);
    if (type == fs::file_type::not_found || type == fs::file_type::none) {
        return failure<std::string>();
    }

    // O_NONBLOCK only for the open: a FIFO without a writer would otherwise block it forever.
    // Reads block as usual afterwards; one with no writer at all sees the end of the file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return failure<std::string>();
    }
    const FdCloser closer(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return failure<std::string>();
    }

    // Plain read(2) tells end of file (0) from a read error (-1), which a stream's failbit does
    // not: a directory opens on Linux but its first read fails with EISDIR.
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
            if (too_large != nullptr) {
                *too_large = true;
            }
            return failure<std::string>();
        }
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    // One byte beyond the bound is enough to know the file is too large; never ask for more, and
    // grow the buffer by hand so that doubling cannot overshoot the bound either.
    const std::uint64_t most = max_bytes < SIZE_MAX - 1 ? max_bytes + 1 : SIZE_MAX;
    char chunk[k_read_chunk];
    for (;;) {
        const std::uint64_t room = most - bytes.size();
        if (room == 0) {
            if (too_large != nullptr) {
                *too_large = true;
            }
            return failure<std::string>();
        }
        const ssize_t got =
            ::read(fd, chunk, room < sizeof chunk ? static_cast<std::size_t>(room) : sizeof chunk);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure<std::string>();
        }
        const std::size_t count = static_cast<std::size_t>(got);
        if (bytes.capacity() - bytes.size() < count) {
            const std::uint64_t doubled = std::uint64_t{bytes.capacity()} * 2 + k_read_chunk;
            bytes.reserve(static_cast<std::size_t>(doubled < most ? doubled : most));
        }
        bytes.append(chunk, count);
    }
    return Result<std::string>{true, std::move(bytes), ErrorCode::None};
}

Result<void> write_file(const char* path, const std::string& data) {
    if (path == nullptr) {
        return void_failure();
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return void_failure();
    }

    // write(2) may take fewer bytes than asked; keep going until all are in or an error stops it.
    bool written = true;
    const char* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, next, left);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            written = false;
            break;
        }
        next += put;
        left -= static_cast<std::size_t>(put);
    }

    // Some file systems report a failed write-back only at close, so the close decides too.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        return void_failure();
    }
    return void_success();
}

bool file_exists(const char* path) {
    return path != nullptr && type_of(path) == fs::file_type::regular;
}

bool directory_exists(const char* path) {
    return path != nullptr && type_of(path) == fs::file_type::directory;
}

Result<void> create_directory(const char* path) {
    if (path == nullptr) {
        return void_failure();
    }
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    return ec ? void_failure() : void_success();
}

std::string get_user_data_path() {
    std::error_code ec;
    const fs::path working = fs::current_path(ec);
    if (ec) {
        return std::string();
    }
    const fs::path folder = working / k_data_folder;
    // A folder that cannot be created is not reported: the path is the answer either way.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder.string();
}

Result<std::vector<std::string>> list_directory(const char* path) {
    using Names = std::vector<std::string>;
    if (path == nullptr || type_of(path) != fs::file_type::directory) {
        return failure<Names>();
    }

    std::error_code ec;
    fs::directory_iterator entry(fs::path(path), ec);
    if (ec) {
        return failure<Names>();
    }
    Names names;
    // A failed step sets ec and turns the iterator into the end iterator.
    for (const fs::directory_iterator end{}; entry != end; entry.increment(ec)) {
        names.push_back(entry->path().filename().string());
    }
    if (ec) {
        return failure<Names>();
    }
    return Result<Names>{true, std::move(names), ErrorCode::None};
}

}  // namespace tarnwick::platform
