#pragma once

// The four commands of tarnwick_ktx. Each prints its report on standard output, logs its
// failures as engine error lines and returns the exit status (0 or 1). File names in reports and
// log lines go through tools::printable_name, so that a name cannot forge a line.

#include <cstdint>
#include <string>

#include "ktx2_reader.h"
#include "ktx_reader.h"

namespace tarnwick::ktx {

int run_info(const char* path);
int run_validate(const char* path);
int run_decode(const char* path, const char* png_path, std::uint32_t level);
int run_compare(const char* picture_path, const char* ktx_path, const char* diff_path);

// A KTX file read whole and checked. Shared by the commands. For KTX 2.0, file is the texture
// as KTX 1 describes it, its levels in ktx2.payload (inflated): data() is what file's level
// offsets refer to either way.
struct LoadedKtx {
    std::string bytes;
    KtxFile file;
    bool is_ktx2 = false;
    Ktx2File ktx2;
    const std::uint8_t* data() const {
        return is_ktx2 ? ktx2.payload.data() : reinterpret_cast<const std::uint8_t*>(bytes.data());
    }
};

// Reads path whole and runs read_ktx, or read_ktx2 for a file with the KTX 2.0 identifier, on
// it. On failure logs "Cannot read file: <path>" and returns false.
bool load_ktx(const char* path, LoadedKtx& loaded);

// load_ktx, then also requires a readable header: otherwise logs "Cannot read '<path>' as
// KTX 1: <the first problem>" (or "as KTX 2.0") and returns false.
bool load_ktx_with_header(const char* path, LoadedKtx& loaded);

// The KTX 2.0 parts of info and validate: header, index, level index, descriptor and key/value
// data in words; the summary line and the problems.
void print_ktx2_container(const Ktx2File& file);
int report_ktx2_validation(const std::string& name, const Ktx2File& file);

// Writes a PNG, logging the failure as the compiler does; returns the exit status.
int write_png_file(const char* path, const std::uint8_t* texels, std::uint32_t width,
                   std::uint32_t height);

// "0x8E8C COMPRESSED_RGBA_BPTC_UNORM", or "0x1234 (unknown format)".
std::string format_label(std::uint32_t internal_format);

}  // namespace tarnwick::ktx
