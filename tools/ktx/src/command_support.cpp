#include <cstdio>

#include "commands.h"
#include "png_output.h"
#include "printable_name.h"
#include "tarnwick/file_system.h"
#include "tarnwick/log.h"

namespace tarnwick::ktx {

bool load_ktx(const char* path, LoadedKtx& loaded) {
    Result<std::string> input = platform::read_file(path);
    if (!input.ok) {
        TW_LOG_ERROR("Cannot read file: %s", tools::printable_name(path).c_str());
        return false;
    }
    loaded.bytes.swap(input.value);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(loaded.bytes.data());
    loaded.is_ktx2 = has_ktx2_identifier(bytes, loaded.bytes.size());
    if (loaded.is_ktx2) {
        loaded.ktx2 = read_ktx2(bytes, loaded.bytes.size());
        loaded.file = loaded.ktx2.texture;
    } else {
        loaded.file = read_ktx(bytes, loaded.bytes.size());
    }
    return true;
}

bool load_ktx_with_header(const char* path, LoadedKtx& loaded) {
    if (!load_ktx(path, loaded)) {
        return false;
    }
    if (loaded.is_ktx2 && !loaded.ktx2.header_read) {
        TW_LOG_ERROR("Cannot read '%s' as KTX 2.0: %s", tools::printable_name(path).c_str(),
                     loaded.ktx2.problems.front().text.c_str());
        return false;
    }
    if (!loaded.is_ktx2 && !loaded.file.header_read) {
        TW_LOG_ERROR("Cannot read '%s' as KTX 1: %s", tools::printable_name(path).c_str(),
                     loaded.file.problems.front().text.c_str());
        return false;
    }
    return true;
}

int write_png_file(const char* path, const std::uint8_t* texels, std::uint32_t width,
                   std::uint32_t height) {
    switch (write_png(path, texels, width, height)) {
        case PngOutcome::EncodeFailed:
            TW_LOG_ERROR("Cannot encode PNG for: %s", tools::printable_name(path).c_str());
            return 1;
        case PngOutcome::OpenFailed:
            TW_LOG_ERROR("Cannot open output file: %s", tools::printable_name(path).c_str());
            return 1;
        case PngOutcome::WriteFailed:
            TW_LOG_ERROR("Cannot write output file: %s", tools::printable_name(path).c_str());
            return 1;
        case PngOutcome::Written:
            break;
    }
    return 0;
}

std::string format_label(std::uint32_t internal_format) {
    char text[96];
    const FormatInfo* format = find_format(internal_format);
    std::snprintf(text, sizeof text, "0x%04X %s", internal_format,
                  format != nullptr ? format->name : "(unknown format)");
    return text;
}

}  // namespace tarnwick::ktx
