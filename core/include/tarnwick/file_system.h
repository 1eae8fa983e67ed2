#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/result.h"

namespace tarnwick::platform {

// Whole-file services. Paths are native, NUL-terminated and not null; relative paths are taken
// from the working directory. Nothing here logs or throws.

// A whole-file read holds the file in memory, so it is bounded: read_file(path) refuses files of
// more than this many bytes (2 GiB - 1); read_file(path, max_bytes, ...) takes another bound.
constexpr std::uint64_t k_read_file_default_limit = 0x7FFFFFFF;

// Reads the whole file at path. Fails (ok false, IoError) when nothing exists there, it cannot be
// opened, a read error occurs part-way (a directory, for instance), or it holds more than
// k_read_file_default_limit bytes.
Result<std::string> read_file(const char* path);

// Reads the whole file at path when it holds at most max_bytes bytes; fails as read_file does.
// A longer file fails too: a regular file by its size, before anything is read; anything else
// (a pipe, a FIFO, /dev/zero) after at most max_bytes + 1 bytes, so memory stays bounded by
// max_bytes + 1 even for endless inputs. too_large, when not null, is set to whether that was
// the cause. Special files are opened without waiting for a peer: a FIFO that no process has
// open for writing reads as empty instead of blocking.
Result<std::string> read_file(const char* path, std::uint64_t max_bytes, bool* too_large);

// Creates or truncates the file at path and writes data to it. Fails when the file cannot be
// opened or the bytes cannot be written, flushed or closed. Creates no missing directory.
Result<void> write_file(const char* path, const std::string& data);

// True when path names a regular file (symbolic links followed).
bool file_exists(const char* path);

// True when path names a directory (symbolic links followed).
bool directory_exists(const char* path);

// Creates the directory and its missing parents; succeeds when the path names a directory
// afterwards. Nothing created before a failing step is rolled back.
Result<void> create_directory(const char* path);

// The path of the "tarnwick_data" folder under the current working directory, created on demand
// (a failed creation is not reported). Empty when the working directory cannot be determined.
std::string get_user_data_path();

// The names of the entries of a directory, in the order the system delivers them, without "."
// and "..". Fails when path is not a directory, cannot be opened, or reading an entry fails.
Result<std::vector<std::string>> list_directory(const char* path);

}  // namespace tarnwick::platform
