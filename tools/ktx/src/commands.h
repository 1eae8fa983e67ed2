#pragma once

// The four commands of tarnwick_ktx. Each prints its report on standard output, logs its
// failures as engine error lines and returns the exit status (0 or 1). File names in reports and
// log lines go through tools::printable_name, so that a name cannot forge a line.

#include <cstdint>
#include <string>

#include "ktx_reader.h"

namespace tarnwick::ktx {

int run_info(const char* path);
int run_validate(const char* path);
int run_decode(const char* path, const char* png_path, std::uint32_t level);
int run_compare(const char* picture_path, const char* ktx_path, const char* diff_path);

// A KTX file read whole and checked. Shared by the commands.
struct LoadedKtx {
    std::string bytes;
    KtxFile file;
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
};

// Reads path whole and runs read_ktx on it. On failure logs "Cannot read file: <path>" and
// returns false.
bool load_ktx(const char* path, LoadedKtx& loaded);

// load_ktx, then also requires a readable KTX 1 header: otherwise logs "Cannot read '<path>' as
// KTX 1: <the first problem>" and returns false.
bool load_ktx_with_header(const char* path, LoadedKtx& loaded);

// Writes a PNG, logging the failure as the compiler does; returns the exit status.
int write_png_file(const char* path, const std::uint8_t* texels, std::uint32_t width,
                   std::uint32_t height);

// "0x8E8C COMPRESSED_RGBA_BPTC_UNORM", or "0x1234 (unknown format)".
std::string format_label(std::uint32_t internal_format);

}  // namespace tarnwick::ktx
