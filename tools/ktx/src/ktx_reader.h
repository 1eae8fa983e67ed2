#pragma once

// Reads a KTX 1 file held in memory: the header, the key/value pairs and where each mip level's
// data lies, and checks every rule of the KTX 1 file format that a file can break. Every size
// in the file is checked against the file's length before it is used, so a hostile header costs
// no more than the file itself; nothing here allocates beyond the key/value texts and one record
// per level (at most 32). Never prints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ktx_formats.h"

namespace tarnwick::ktx {

constexpr std::size_t k_header_bytes = 64;
constexpr std::uint32_t k_max_levels = 32;  // a 32-bit size halves at most 32 times to 1

// The rule a problem breaks: one value per kind of check, so that callers and tests can tell
// them apart without reading the text.
enum class Rule : std::uint8_t {
    Identifier,          // the 12 identifier bytes
    Endianness,          // neither 0x04030201 nor its byte swap
    GlType,              // glType against the internal format
    GlTypeSize,          // glTypeSize: 1 for compressed data, the type's size otherwise
    GlFormat,            // glFormat: 0 for compressed data, the base format otherwise
    InternalFormat,      // glInternalFormat not a known format
    BaseInternalFormat,  // glBaseInternalFormat not the one of glInternalFormat
    PixelSize,           // pixelWidth, pixelHeight, pixelDepth
    ArrayElements,       // numberOfArrayElements
    Faces,               // numberOfFaces
    MipLevels,           // numberOfMipmapLevels
    KeyValue,            // the key/value block
    ImageSize,           // a level's imageSize against its block count
    Truncated,           // the file ends before something it announces
    TrailingBytes,       // bytes past the last mip level
    ReservedBlock,       // BC7 blocks of the reserved mode
};

struct Problem {
    Rule rule;
    std::string text;  // one line, without a line break, e.g. "level 0: imageSize is 30, ..."
};

// The header words, in the host's byte order whatever the file's.
struct Header {
    std::uint8_t identifier[12] = {};
    std::uint32_t endianness = 0;  // as stored: 0x04030201 little-endian, 0x01020304 big-endian
    std::uint32_t gl_type = 0;
    std::uint32_t gl_type_size = 0;
    std::uint32_t gl_format = 0;
    std::uint32_t gl_internal_format = 0;
    std::uint32_t gl_base_internal_format = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::uint32_t pixel_depth = 0;
    std::uint32_t number_of_array_elements = 0;
    std::uint32_t number_of_faces = 0;
    std::uint32_t number_of_mipmap_levels = 0;
    std::uint32_t bytes_of_key_value_data = 0;
};

struct KeyValuePair {
    std::string key;    // without its NUL
    std::string value;  // the bytes after the key's NUL, as stored (often NUL-terminated text)
};

struct Level {
    std::uint32_t index = 0;
    std::uint32_t width = 1;       // texels at this level (at least 1)
    std::uint32_t height = 1;      // 1 for a 1D texture
    std::uint32_t depth = 1;       // 1 unless 3D
    std::uint32_t image_size = 0;  // the imageSize word
    // For a known format: blocks (texels for uncompressed data) across and down one image, the
    // blocks of the whole level (all slices, faces and array elements) and the imageSize the
    // level must carry. Zero when the format is unknown. expected_size saturates at UINT64_MAX.
    std::uint64_t blocks_across = 0;
    std::uint64_t blocks_down = 0;
    std::uint64_t blocks = 0;
    std::uint64_t expected_size = 0;
    std::uint64_t data_offset = 0;      // of the level's first data byte, just past imageSize
    std::uint64_t data_bytes = 0;       // what imageSize announces (x6 plus padding for a cube map)
    bool complete = false;              // all data_bytes lie inside the file
    std::uint64_t reserved_blocks = 0;  // BC7 only: blocks whose first byte is zero
};

struct KtxFile {
    std::uint64_t file_size = 0;
    bool header_read = false;  // 64 bytes present, the identifier and the endianness word valid
    bool big_endian = false;
    Header header;
    const FormatInfo* format = nullptr;  // null when glInternalFormat is unknown
    std::vector<KeyValuePair> key_values;
    std::vector<Level> levels;        // the levels found, up to the first one the file cuts short
    std::uint64_t payload_bytes = 0;  // data bytes of the complete levels
    std::vector<Problem> problems;    // in file order; empty for a valid file
    std::vector<std::string> notes;   // what is accepted though unusual, one line each

    bool valid() const { return problems.empty(); }
};

// Reads and checks the file in data[0, size). Never fails: what cannot be read is a problem.
// data may be null only when size is 0. The returned offsets refer to data.
KtxFile read_ktx(const std::uint8_t* data, std::size_t size);

}  // namespace tarnwick::ktx
