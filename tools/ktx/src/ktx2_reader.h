#pragma once

// Reads a KTX 2.0 file held in memory: header, index, level index, Data Format Descriptor and
// key/value data, checks them against the KTX 2.0 rules and the descriptor the vkFormat calls
// for, and inflates Zstandard levels. It also describes the texture as the KTX 1 reader does
// (a KtxFile over the inflated levels), so that decoding and comparing serve both versions.
// Every offset and length is checked against the file before it is used; a level is inflated
// only when its claimed length is the one its size calls for, no more than Zstandard can make
// of its bytes, and within k_max_inflated_bytes for the whole file, so a hostile file cannot
// make the reader allocate much beyond its own size. Never prints.

#include <bimg/ktx2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ktx_reader.h"

namespace tarnwick::ktx {

constexpr std::size_t k_ktx2_header_bytes = 80;  // header and index
constexpr std::size_t k_ktx2_level_entry_bytes = 24;
// Most bytes all levels of one file may inflate to.
constexpr std::uint64_t k_max_inflated_bytes = std::uint64_t{1} << 30;
// A Zstandard block makes at most 128 KiB from at least 4 bytes (3 of header, 1 of RLE data).
constexpr std::uint64_t k_zstd_max_ratio = 32768;

enum class Ktx2Rule : std::uint8_t {
    Identifier,        // not the KTX 2.0 identifier
    Truncated,         // the file ends before something it announces
    VkFormat,          // a vkFormat this reader does not know
    TypeSize,          // typeSize against the format
    PixelSize,         // pixelWidth, pixelHeight, pixelDepth
    Faces,             // faceCount
    Levels,            // levelCount
    Supercompression,  // a scheme this reader does not read, or global data it must not have
    Index,             // dfd / kvd / sgd offsets and lengths against the layout
    Descriptor,        // the descriptor's structure or a field against the vkFormat's
    KeyValue,          // the key/value data's structure, key order
    LevelOrder,        // levels not stored smallest first, overlapping or with gaps
    Alignment,         // a level's byteOffset not a multiple of the required alignment
    LevelLength,       // byteLength / uncompressedByteLength against the level's size
    Inflate,           // Zstandard data that does not inflate to exactly its length
    TrailingBytes,     // bytes past level 0
    ReservedBlock,     // BC7 blocks of the reserved mode
};

struct Ktx2Problem {
    Ktx2Rule rule;
    std::string text;  // one line without a line break
};

struct Ktx2Header {
    std::uint32_t vk_format = 0;
    std::uint32_t type_size = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::uint32_t pixel_depth = 0;
    std::uint32_t layer_count = 0;
    std::uint32_t face_count = 0;
    std::uint32_t level_count = 0;
    std::uint32_t supercompression_scheme = 0;
    std::uint32_t dfd_byte_offset = 0;
    std::uint32_t dfd_byte_length = 0;
    std::uint32_t kvd_byte_offset = 0;
    std::uint32_t kvd_byte_length = 0;
    std::uint64_t sgd_byte_offset = 0;
    std::uint64_t sgd_byte_length = 0;
};

struct Ktx2LevelEntry {
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::uint64_t uncompressed_byte_length = 0;
    std::uint64_t expected_bytes = 0;  // what the level's size calls for; 0 for an unknown format
    bool inflated = false;             // its bytes are in Ktx2File::payload
};

struct Ktx2DescriptorSample {
    std::uint32_t bit_offset = 0;
    std::uint32_t bit_length = 0;  // as stored: one less than the bits
    std::uint32_t channel_type = 0;
    std::uint8_t position[4] = {};
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
};

// The first descriptor block, field by field (Khronos Data Format 1.3).
struct Ktx2Descriptor {
    bool read = false;  // dfdTotalSize and a whole basic block header lie inside the file
    std::uint32_t total_size = 0;
    std::uint32_t vendor_id = 0;
    std::uint32_t descriptor_type = 0;
    std::uint32_t version_number = 0;
    std::uint32_t block_size = 0;
    std::uint32_t color_model = 0;
    std::uint32_t color_primaries = 0;
    std::uint32_t transfer_function = 0;
    std::uint32_t flags = 0;
    std::uint8_t texel_block_dimension[4] = {};  // as stored: one less than the size
    std::uint8_t bytes_plane[8] = {};
    std::vector<Ktx2DescriptorSample> samples;
};

struct Ktx2File {
    std::uint64_t file_size = 0;
    bool header_read = false;  // the identifier and 80 bytes of header and index are there
    Ktx2Header header;
    const bimg::Ktx2Format* format = nullptr;  // null for a vkFormat not in the table
    std::vector<Ktx2LevelEntry> levels;        // the level index, level 0 first
    Ktx2Descriptor descriptor;
    std::vector<KeyValuePair> key_values;
    std::vector<Ktx2Problem> problems;  // empty for a valid file
    // Every inflated level, largest first, and the texture described as KTX 1 describes one
    // (glInternalFormat from the vkFormat's GL code), its level offsets into payload. A level
    // that could not be read is not complete there.
    std::vector<std::uint8_t> payload;
    KtxFile texture;

    bool valid() const { return problems.empty(); }
};

// True when data starts with the 12 identifier bytes of KTX 2.0.
bool has_ktx2_identifier(const std::uint8_t* data, std::size_t size);

// Reads and checks the file in data[0, size). Never fails: what cannot be read is a problem.
Ktx2File read_ktx2(const std::uint8_t* data, std::size_t size);

// Names for the words the inspector prints; null when unknown.
const char* ktx2_scheme_name(std::uint32_t scheme);
const char* dfd_model_name(std::uint32_t model);
const char* dfd_transfer_name(std::uint32_t transfer);
const char* dfd_primaries_name(std::uint32_t primaries);

}  // namespace tarnwick::ktx
