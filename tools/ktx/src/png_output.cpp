// The one unit that compiles the stb image writer (PNG into memory only; the file is written
// with the compiler's own checked output path).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "png_output.h"

#include <stb/stb_image_write.h>

#include <climits>
#include <vector>

#include "output_file.h"

namespace tarnwick::ktx {

namespace {

void append(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

}  // namespace

PngOutcome write_png(const char* path, const std::uint8_t* texels, std::uint32_t width,
                     std::uint32_t height) {
    // The writer takes int sizes and a row stride in int.
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) {
        return PngOutcome::EncodeFailed;
    }
    std::vector<std::uint8_t> png;
    if (stbi_write_png_to_func(append, &png, static_cast<int>(width), static_cast<int>(height), 4,
                               texels, static_cast<int>(width * 4)) == 0) {
        return PngOutcome::EncodeFailed;
    }
    switch (tools::write_output_file(path, png)) {
        case tools::WriteOutcome::OpenFailed:
            return PngOutcome::OpenFailed;
        case tools::WriteOutcome::WriteFailed:
            return PngOutcome::WriteFailed;
        case tools::WriteOutcome::Written:
            break;
    }
    return PngOutcome::Written;
}

}  // namespace tarnwick::ktx
