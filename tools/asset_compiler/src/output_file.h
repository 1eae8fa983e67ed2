#pragma once

// Writing the finished KTX1 bytes to the output path, with every failure seen.

#include <cstdint>
#include <vector>

namespace tarnwick::tools {

enum class WriteOutcome : std::uint8_t {
    Written = 0,      // all bytes written and the file closed without error
    OpenFailed = 1,   // the path could not be opened for writing; nothing was created
    WriteFailed = 2,  // the write or the close failed; a partial regular file was removed
};

// Creates or truncates the file at path (binary), writes all bytes in one write and closes it.
// When the write or the close fails, removes what was written if path names a regular file
// itself, and nothing else: a device, a FIFO or a symbolic link is left in place.
WriteOutcome write_output_file(const char* path, const std::vector<std::uint8_t>& bytes);

}  // namespace tarnwick::tools
