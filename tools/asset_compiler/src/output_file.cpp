#include "output_file.h"

#include <filesystem>
#include <fstream>
#include <ios>
#include <system_error>

namespace tarnwick::tools {

namespace {

// Only a regular file is ours to remove: the path may name /dev/full, a FIFO or a link.
void remove_partial_file(const char* path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::is_regular_file(status)) {
        std::filesystem::remove(path, error);
    }
}

}  // namespace

WriteOutcome write_output_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream) {
        return WriteOutcome::OpenFailed;
    }
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    const bool written = static_cast<bool>(stream);
    // Buffered bytes reach the file only now; a full disk or a size limit shows here too.
    stream.close();
    if (!written || !stream) {
        remove_partial_file(path);
        return WriteOutcome::WriteFailed;
    }
    return WriteOutcome::Written;
}

}  // namespace tarnwick::tools
