#pragma once

#include <string>
#include <vector>

#include "tarnwick/result.h"

namespace tarnwick::platform {

// Whole-file services. Paths are native, NUL-terminated and not null; relative paths are taken
// from the working directory. Nothing here logs or throws.

// Reads the whole file at path. Fails (ok false, IoError) when nothing exists there, it cannot be
// opened, or a read error occurs part-way (a directory, for instance).
Result<std::string> read_file(const char* path);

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
