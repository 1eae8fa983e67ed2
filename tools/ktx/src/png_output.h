#pragma once

// Writing RGBA8 pictures as PNG files through the stb image writer.

#include <cstdint>

namespace tarnwick::ktx {

enum class PngOutcome : std::uint8_t {
    Written = 0,
    EncodeFailed = 1,  // the PNG encoder gave up (out of memory)
    OpenFailed = 2,    // the path could not be opened; nothing was created
    WriteFailed = 3,   // the write or the close failed; a partial regular file was removed
};

// Encodes width x height x 4 bytes (top row first) as an RGBA PNG and writes it to path.
PngOutcome write_png(const char* path, const std::uint8_t* texels, std::uint32_t width,
                     std::uint32_t height);

}  // namespace tarnwick::ktx
