#include "ktx2_reader.h"

#include <zstd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarnwick::ktx {

namespace {

// KTX 2.0: "«KTX 20»\r\n\x1A\n".
constexpr std::uint8_t k_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                           0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t k_saturated = UINT64_MAX;
constexpr std::uint32_t k_gl_rgba = 0x1908;
constexpr std::uint32_t k_flags_premultiplied = 1;

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void add_problem(Ktx2File& file, Ktx2Rule rule, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    file.problems.push_back(Ktx2Problem{rule, text});
}

unsigned long long ull(std::uint64_t n) { return static_cast<unsigned long long>(n); }

std::uint32_t word_at(const std::uint8_t* data, std::uint64_t offset) {
    const std::uint8_t* p = data + offset;
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

std::uint64_t long_at(const std::uint8_t* data, std::uint64_t offset) {
    return std::uint64_t{word_at(data, offset + 4)} << 32 | word_at(data, offset);
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > k_saturated / a ? k_saturated : a * b;
}

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > k_saturated - b ? k_saturated : a + b;
}

std::uint64_t align_up(std::uint64_t n, std::uint64_t alignment) {
    const std::uint64_t rest = n % alignment;
    return rest == 0 ? n : add(n, alignment - rest);
}

// A range of the file: inside it, without wrapping.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

std::uint32_t side(std::uint32_t size, std::uint32_t level) {
    const std::uint32_t s = level < 32 ? size >> level : 0;
    return s > 0 ? s : 1;
}

std::uint32_t max_levels(const Ktx2Header& h) {
    std::uint32_t largest = h.pixel_width;
    largest = h.pixel_height > largest ? h.pixel_height : largest;
    largest = h.pixel_depth > largest ? h.pixel_depth : largest;
    std::uint32_t levels = 1;
    for (; largest > 1; largest >>= 1) {
        ++levels;
    }
    return levels;
}

void read_header(const std::uint8_t* data, Ktx2File& file) {
    Ktx2Header& h = file.header;
    std::uint32_t* words[] = {&h.vk_format,       &h.type_size,       &h.pixel_width,
                              &h.pixel_height,    &h.pixel_depth,     &h.layer_count,
                              &h.face_count,      &h.level_count,     &h.supercompression_scheme,
                              &h.dfd_byte_offset, &h.dfd_byte_length, &h.kvd_byte_offset,
                              &h.kvd_byte_length};
    std::uint64_t offset = 12;
    for (std::uint32_t* word : words) {
        *word = word_at(data, offset);
        offset += 4;
    }
    h.sgd_byte_offset = long_at(data, 64);
    h.sgd_byte_length = long_at(data, 72);
    file.header_read = true;
}

void check_header(Ktx2File& file) {
    const Ktx2Header& h = file.header;
    file.format = bimg::ktx2FindByVk(h.vk_format);
    if (file.format == nullptr) {
        add_problem(file, Ktx2Rule::VkFormat, "vkFormat %u is not a block format this tool knows",
                    h.vk_format);
    } else if (h.type_size != 1) {
        add_problem(file, Ktx2Rule::TypeSize, "typeSize is %u; block-compressed %s needs 1",
                    h.type_size, file.format->vkName);
    }
    if (h.pixel_width == 0 || h.pixel_height == 0) {
        add_problem(file, Ktx2Rule::PixelSize,
                    "pixelWidth %u, pixelHeight %u; a block-compressed texture needs both",
                    h.pixel_width, h.pixel_height);
    }
    if (h.face_count != 1 && h.face_count != 6) {
        add_problem(file, Ktx2Rule::Faces, "faceCount is %u; it must be 1, or 6 for a cube map",
                    h.face_count);
    } else if (h.face_count == 6 && (h.pixel_width != h.pixel_height || h.pixel_depth != 0)) {
        add_problem(file, Ktx2Rule::Faces,
                    "faceCount is 6 but the faces are %ux%ux%u; cube map faces are square 2D "
                    "images",
                    h.pixel_width, h.pixel_height, h.pixel_depth);
    }
    if (h.level_count > max_levels(h)) {
        add_problem(file, Ktx2Rule::Levels, "levelCount is %u; a %ux%ux%u texture has at most %u",
                    h.level_count, h.pixel_width, h.pixel_height, h.pixel_depth, max_levels(h));
    }
    const std::uint32_t scheme = h.supercompression_scheme;
    if (scheme != bimg::Ktx2Supercompression::None && scheme != bimg::Ktx2Supercompression::Zstd) {
        const char* name = ktx2_scheme_name(scheme);
        add_problem(file, Ktx2Rule::Supercompression,
                    "supercompressionScheme %u%s%s%s is not one this tool reads (0 none, 2 "
                    "Zstandard)",
                    scheme, name != nullptr ? " (" : "", name != nullptr ? name : "",
                    name != nullptr ? ")" : "");
    } else if (h.sgd_byte_length != 0 || h.sgd_byte_offset != 0) {
        add_problem(file, Ktx2Rule::Supercompression,
                    "sgdByteOffset %llu, sgdByteLength %llu; %s has no global data, so both "
                    "must be 0",
                    ull(h.sgd_byte_offset), ull(h.sgd_byte_length),
                    scheme == 0 ? "no supercompression" : "Zstandard");
    }
}

// The index: the descriptor right after the level index, the key/value data right after the
// descriptor, every part inside the file. Returns false when the level index itself is cut off.
bool check_index(Ktx2File& file, std::size_t size) {
    const Ktx2Header& h = file.header;
    const std::uint64_t entries = h.level_count == 0 ? 1 : h.level_count;
    const std::uint64_t level_index_end = k_ktx2_header_bytes + entries * k_ktx2_level_entry_bytes;
    if (level_index_end > size) {
        add_problem(file, Ktx2Rule::Truncated,
                    "the level index of %llu entr%s ends at %llu, past the end of the file "
                    "(%zu bytes)",
                    ull(entries), entries == 1 ? "y" : "ies", ull(level_index_end), size);
        return false;
    }
    if (h.dfd_byte_offset != level_index_end) {
        add_problem(file, Ktx2Rule::Index,
                    "dfdByteOffset is %u; the descriptor follows the level index at %llu",
                    h.dfd_byte_offset, ull(level_index_end));
    }
    if (!inside(h.dfd_byte_offset, h.dfd_byte_length, size)) {
        add_problem(file, Ktx2Rule::Truncated,
                    "the descriptor (%u bytes at %u) runs past the end of the file (%zu bytes)",
                    h.dfd_byte_length, h.dfd_byte_offset, size);
    }
    if (h.kvd_byte_length == 0) {
        if (h.kvd_byte_offset != 0) {
            add_problem(file, Ktx2Rule::Index,
                        "kvdByteOffset is %u with no key/value data; it "
                        "must then be 0",
                        h.kvd_byte_offset);
        }
    } else {
        const std::uint64_t dfd_end = std::uint64_t{h.dfd_byte_offset} + h.dfd_byte_length;
        if (h.kvd_byte_offset != dfd_end) {
            add_problem(file, Ktx2Rule::Index,
                        "kvdByteOffset is %u; the key/value data follows the descriptor at %llu",
                        h.kvd_byte_offset, ull(dfd_end));
        }
        if (!inside(h.kvd_byte_offset, h.kvd_byte_length, size)) {
            add_problem(file, Ktx2Rule::Truncated,
                        "the key/value data (%u bytes at %u) runs past the end of the file (%zu "
                        "bytes)",
                        h.kvd_byte_length, h.kvd_byte_offset, size);
        }
    }
    return true;
}

void read_level_index(const std::uint8_t* data, Ktx2File& file) {
    const std::uint32_t entries = file.header.level_count == 0 ? 1 : file.header.level_count;
    file.levels.resize(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = k_ktx2_header_bytes + std::uint64_t{i} * k_ktx2_level_entry_bytes;
        file.levels[i].byte_offset = long_at(data, at);
        file.levels[i].byte_length = long_at(data, at + 8);
        file.levels[i].uncompressed_byte_length = long_at(data, at + 16);
    }
}

// Parses a descriptor (dfdTotalSize first) of length bytes; false when the basic block's 24
// bytes are not all there.
bool parse_descriptor(const std::uint8_t* at, std::uint64_t length, Ktx2Descriptor& d) {
    if (length < 4 + bimg::k_dfd_block_header_bytes) {
        return false;
    }
    d.total_size = word_at(at, 0);
    const std::uint32_t w0 = word_at(at, 4);
    const std::uint32_t w1 = word_at(at, 8);
    const std::uint32_t w2 = word_at(at, 12);
    d.vendor_id = w0 & 0x1FFFF;
    d.descriptor_type = w0 >> 17;
    d.version_number = w1 & 0xFFFF;
    d.block_size = w1 >> 16;
    d.color_model = w2 & 0xFF;
    d.color_primaries = (w2 >> 8) & 0xFF;
    d.transfer_function = (w2 >> 16) & 0xFF;
    d.flags = w2 >> 24;
    std::memcpy(d.texel_block_dimension, at + 16, 4);
    std::memcpy(d.bytes_plane, at + 20, 8);
    // Samples that lie inside both the block and the bytes given.
    std::uint64_t block_end = 4 + std::uint64_t{d.block_size};
    block_end = block_end < length ? block_end : length;
    for (std::uint64_t s = 4 + bimg::k_dfd_block_header_bytes;
         s + bimg::k_dfd_sample_bytes <= block_end; s += bimg::k_dfd_sample_bytes) {
        Ktx2DescriptorSample sample;
        const std::uint32_t first = word_at(at, s);
        sample.bit_offset = first & 0xFFFF;
        sample.bit_length = (first >> 16) & 0xFF;
        sample.channel_type = first >> 24;
        std::memcpy(sample.position, at + s + 4, 4);
        sample.lower = word_at(at, s + 8);
        sample.upper = word_at(at, s + 12);
        d.samples.push_back(sample);
    }
    d.read = true;
    return true;
}

// The file's descriptor against the one its vkFormat calls for. Colour primaries belong to the
// picture, not the format, and premultiplied alpha is the writer's choice: those two are free.
void check_descriptor(Ktx2File& file, const std::uint8_t* data, std::size_t size) {
    const Ktx2Header& h = file.header;
    if (!inside(h.dfd_byte_offset, h.dfd_byte_length, size)) {
        return;
    }
    Ktx2Descriptor& found = file.descriptor;
    if (!parse_descriptor(data + h.dfd_byte_offset, h.dfd_byte_length, found)) {
        add_problem(file, Ktx2Rule::Descriptor,
                    "dfdByteLength is %u, too short for dfdTotalSize and a basic descriptor "
                    "block (28 bytes)",
                    h.dfd_byte_length);
        return;
    }
    if (found.total_size != h.dfd_byte_length) {
        add_problem(file, Ktx2Rule::Descriptor, "dfdTotalSize is %u but dfdByteLength is %u",
                    found.total_size, h.dfd_byte_length);
    }
    if (4 + std::uint64_t{found.block_size} > h.dfd_byte_length) {
        add_problem(file, Ktx2Rule::Descriptor,
                    "descriptorBlockSize %u runs past the descriptor (%u bytes)", found.block_size,
                    h.dfd_byte_length);
    } else if (found.block_size < bimg::k_dfd_block_header_bytes ||
               (found.block_size - bimg::k_dfd_block_header_bytes) % bimg::k_dfd_sample_bytes !=
                   0) {
        add_problem(file, Ktx2Rule::Descriptor,
                    "descriptorBlockSize %u is not 24 plus 16 bytes per sample", found.block_size);
    }
    if (file.format == nullptr) {
        return;
    }
    std::uint8_t expected_bytes[bimg::k_dfd_max_bytes];
    const std::size_t expected_length =
        bimg::ktx2WriteDescriptor(*file.format, expected_bytes, sizeof expected_bytes);
    Ktx2Descriptor wanted;
    parse_descriptor(expected_bytes, expected_length, wanted);
    const char* name = file.format->vkName;
    const auto field = [&](const char* label, std::uint32_t got, std::uint32_t want) {
        if (got != want) {
            add_problem(file, Ktx2Rule::Descriptor, "descriptor: %s is %u; %s needs %u", label, got,
                        name, want);
        }
    };
    field("vendorId", found.vendor_id, wanted.vendor_id);
    field("descriptorType", found.descriptor_type, wanted.descriptor_type);
    field("versionNumber", found.version_number, wanted.version_number);
    field("colorModel", found.color_model, wanted.color_model);
    field("transferFunction", found.transfer_function, wanted.transfer_function);
    if ((found.flags & ~k_flags_premultiplied) != 0) {
        add_problem(file, Ktx2Rule::Descriptor,
                    "descriptor: flags is 0x%02X; only bit 0 "
                    "(premultiplied alpha) is defined",
                    found.flags);
    }
    for (int i = 0; i < 4; ++i) {
        if (found.texel_block_dimension[i] != wanted.texel_block_dimension[i]) {
            add_problem(file, Ktx2Rule::Descriptor,
                        "descriptor: texelBlockDimension%d is %u (a block %u texels); %s needs %u",
                        i, found.texel_block_dimension[i], found.texel_block_dimension[i] + 1u,
                        name, wanted.texel_block_dimension[i]);
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (found.bytes_plane[i] != wanted.bytes_plane[i]) {
            add_problem(file, Ktx2Rule::Descriptor, "descriptor: bytesPlane%d is %u; %s needs %u",
                        i, found.bytes_plane[i], name, wanted.bytes_plane[i]);
        }
    }
    if (found.samples.size() != wanted.samples.size()) {
        add_problem(file, Ktx2Rule::Descriptor, "descriptor: %zu sample%s; %s needs %zu",
                    found.samples.size(), found.samples.size() == 1 ? "" : "s", name,
                    wanted.samples.size());
        return;
    }
    for (std::size_t i = 0; i < found.samples.size(); ++i) {
        const Ktx2DescriptorSample& f = found.samples[i];
        const Ktx2DescriptorSample& w = wanted.samples[i];
        if (f.bit_offset != w.bit_offset || f.bit_length != w.bit_length ||
            f.channel_type != w.channel_type || std::memcmp(f.position, w.position, 4) != 0 ||
            f.lower != w.lower || f.upper != w.upper) {
            add_problem(file, Ktx2Rule::Descriptor,
                        "descriptor: sample %zu is bits %u+%u, channelType 0x%02X, lower %u, "
                        "upper 0x%08X; %s needs bits %u+%u, channelType 0x%02X, lower %u, upper "
                        "0x%08X at position 0",
                        i, f.bit_offset, f.bit_length + 1, f.channel_type, f.lower, f.upper, name,
                        w.bit_offset, w.bit_length + 1, w.channel_type, w.lower, w.upper);
        }
    }
}

// Entries of a 32-bit length, the key and its NUL, the value, padding to 4 bytes; keys unique
// and in byte order.
void read_key_values(Ktx2File& file, const std::uint8_t* data, std::size_t size) {
    const Ktx2Header& h = file.header;
    if (h.kvd_byte_length == 0 || !inside(h.kvd_byte_offset, h.kvd_byte_length, size)) {
        return;
    }
    const std::uint8_t* block = data + h.kvd_byte_offset;
    const std::uint64_t total = h.kvd_byte_length;
    std::uint64_t offset = 0;
    for (unsigned entry = 0; offset < total; ++entry) {
        const std::uint64_t left = total - offset;
        if (left < 4) {
            add_problem(file, Ktx2Rule::KeyValue,
                        "key/value data: %llu bytes left after %u entr%s, too few for a length",
                        ull(left), entry, entry == 1 ? "y" : "ies");
            return;
        }
        const std::uint32_t length = word_at(block, offset);
        if (length > left - 4) {
            add_problem(file, Ktx2Rule::KeyValue,
                        "key/value entry %u: keyAndValueByteLength %u runs past the data (%llu "
                        "bytes left)",
                        entry, length, ull(left - 4));
            return;
        }
        const char* text = reinterpret_cast<const char*>(block + offset + 4);
        const void* nul = std::memchr(text, 0, length);
        if (nul == nullptr) {
            add_problem(file, Ktx2Rule::KeyValue, "key/value entry %u: the key has no NUL", entry);
        } else {
            const std::size_t key_length =
                static_cast<std::size_t>(static_cast<const char*>(nul) - text);
            KeyValuePair pair{std::string(text, key_length),
                              std::string(text + key_length + 1, length - key_length - 1)};
            if (!file.key_values.empty() && !(file.key_values.back().key < pair.key)) {
                add_problem(file, Ktx2Rule::KeyValue,
                            "key/value entry %u: key '%.64s' does not sort after '%.64s'; keys "
                            "are unique and in byte order",
                            entry, pair.key.c_str(), file.key_values.back().key.c_str());
            }
            file.key_values.push_back(std::move(pair));
        }
        const std::uint64_t padded = align_up(length, 4);
        if (padded > left - 4) {
            add_problem(file, Ktx2Rule::KeyValue,
                        "key/value entry %u: its padding to 4 bytes runs past the data", entry);
            return;
        }
        offset += 4 + padded;
    }
}

// Where the data before the levels ends.
std::uint64_t metadata_end(const Ktx2File& file) {
    const Ktx2Header& h = file.header;
    std::uint64_t end = k_ktx2_header_bytes + file.levels.size() * k_ktx2_level_entry_bytes;
    const std::uint64_t dfd_end = std::uint64_t{h.dfd_byte_offset} + h.dfd_byte_length;
    const std::uint64_t kvd_end = std::uint64_t{h.kvd_byte_offset} + h.kvd_byte_length;
    const std::uint64_t sgd_end = add(h.sgd_byte_offset, h.sgd_byte_length);
    end = dfd_end > end ? dfd_end : end;
    end = kvd_end > end ? kvd_end : end;
    return sgd_end > end ? sgd_end : end;
}

void size_levels(Ktx2File& file) {
    const Ktx2Header& h = file.header;
    if (file.format == nullptr) {
        return;
    }
    const bimg::Ktx2Format& f = *file.format;
    const std::uint64_t images =
        multiply(h.layer_count == 0 ? 1 : h.layer_count, h.face_count == 0 ? 1 : h.face_count);
    for (std::uint32_t i = 0; i < file.levels.size(); ++i) {
        const std::uint64_t across =
            (std::uint64_t{side(h.pixel_width, i)} + f.blockWidth - 1) / f.blockWidth;
        const std::uint64_t down =
            (std::uint64_t{side(h.pixel_height, i)} + f.blockHeight - 1) / f.blockHeight;
        const std::uint64_t slices = h.pixel_depth == 0 ? 1 : side(h.pixel_depth, i);
        file.levels[i].expected_bytes =
            multiply(multiply(multiply(multiply(across, down), slices), images), f.blockBytes);
    }
}

// Lengths, order and alignment of the levels: level 0's data last in the file, each level
// right after the one below it (plus the padding to the alignment), and level 0 ending the file.
void check_levels(Ktx2File& file, std::size_t size) {
    const bool zstd = file.header.supercompression_scheme == bimg::Ktx2Supercompression::Zstd;
    std::uint64_t alignment = 1;
    if (!zstd && file.format != nullptr) {
        const std::uint64_t b = file.format->blockBytes;
        alignment = b % 4 == 0 ? b : (b % 2 == 0 ? b * 2 : b * 4);
    }
    const std::uint32_t count = static_cast<std::uint32_t>(file.levels.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const Ktx2LevelEntry& level = file.levels[i];
        if (file.format != nullptr && level.uncompressed_byte_length != level.expected_bytes) {
            add_problem(file, Ktx2Rule::LevelLength,
                        "level %u: uncompressedByteLength is %llu, but its %ux%u texels of %s "
                        "make %llu",
                        i, ull(level.uncompressed_byte_length), side(file.header.pixel_width, i),
                        side(file.header.pixel_height, i), file.format->vkName,
                        ull(level.expected_bytes));
        }
        if (!zstd && level.byte_length != level.uncompressed_byte_length) {
            add_problem(file, Ktx2Rule::LevelLength,
                        "level %u: byteLength %llu differs from uncompressedByteLength %llu "
                        "without supercompression",
                        i, ull(level.byte_length), ull(level.uncompressed_byte_length));
        }
        if (zstd && level.byte_length == 0) {
            add_problem(file, Ktx2Rule::LevelLength, "level %u: byteLength is 0", i);
        }
        if (!inside(level.byte_offset, level.byte_length, size)) {
            add_problem(file, Ktx2Rule::Truncated,
                        "level %u: %llu bytes at offset %llu, but the file is %zu bytes", i,
                        ull(level.byte_length), ull(level.byte_offset), size);
        }
        if (level.byte_offset % alignment != 0) {
            add_problem(file, Ktx2Rule::Alignment,
                        "level %u: byteOffset %llu is not a multiple of %llu", i,
                        ull(level.byte_offset), ull(alignment));
        }
    }
    // Stored order: level count-1 first, right after the metadata.
    std::uint64_t expected_start = align_up(metadata_end(file), alignment);
    for (std::uint32_t i = count; i-- > 0;) {
        const Ktx2LevelEntry& level = file.levels[i];
        if (level.byte_offset != expected_start) {
            if (i + 1 < count && level.byte_offset < file.levels[i + 1].byte_offset) {
                add_problem(file, Ktx2Rule::LevelOrder,
                            "level %u lies before level %u; levels are stored smallest first", i,
                            i + 1);
            } else {
                add_problem(file, Ktx2Rule::LevelOrder,
                            "level %u: byteOffset is %llu; after %s it starts at %llu", i,
                            ull(level.byte_offset),
                            i + 1 < count ? "the level below it"
                                          : "the descriptor and key/value "
                                            "data",
                            ull(expected_start));
            }
        }
        expected_start =
            align_up(add(level.byte_offset, level.byte_length), i == 0 ? 1 : alignment);
    }
    if (expected_start < size) {
        add_problem(file, Ktx2Rule::TrailingBytes, "%llu bytes past level 0 (offset %llu)",
                    ull(size - expected_start), ull(expected_start));
    }
}

// Inflates level i's Zstandard frame into payload, after checks that cost nothing: a length
// it must have, one Zstandard can make of the bytes, within the file's budget.
bool inflate_level(Ktx2File& file, const std::uint8_t* data, std::uint32_t i,
                   std::uint64_t& budget) {
    const Ktx2LevelEntry& level = file.levels[i];
    const std::uint64_t claimed = level.uncompressed_byte_length;
    if (claimed > multiply(level.byte_length, k_zstd_max_ratio)) {
        add_problem(file, Ktx2Rule::Inflate,
                    "level %u: %llu bytes of Zstandard data cannot inflate to %llu bytes (at "
                    "most %llu times as many)",
                    i, ull(level.byte_length), ull(claimed), ull(k_zstd_max_ratio));
        return false;
    }
    if (claimed > budget) {
        add_problem(file, Ktx2Rule::Inflate,
                    "level %u: inflating %llu bytes would pass the %llu bytes this tool inflates "
                    "for one file",
                    i, ull(claimed), ull(k_max_inflated_bytes));
        return false;
    }
    const std::uint8_t* frame = data + level.byte_offset;
    const auto length = static_cast<std::size_t>(level.byte_length);
    const unsigned long long content = ZSTD_getFrameContentSize(frame, length);
    if (content == ZSTD_CONTENTSIZE_ERROR) {
        add_problem(file, Ktx2Rule::Inflate, "level %u: not a Zstandard frame", i);
        return false;
    }
    if (content != ZSTD_CONTENTSIZE_UNKNOWN && content != claimed) {
        add_problem(file, Ktx2Rule::Inflate,
                    "level %u: the Zstandard frame holds %llu bytes, but uncompressedByteLength "
                    "is %llu",
                    i, content, ull(claimed));
        return false;
    }
    const std::size_t frame_bytes = ZSTD_findFrameCompressedSize(frame, length);
    if (ZSTD_isError(frame_bytes) != 0) {
        add_problem(file, Ktx2Rule::Inflate, "level %u: the Zstandard frame is cut short (%s)", i,
                    ZSTD_getErrorName(frame_bytes));
        return false;
    }
    if (frame_bytes != length) {
        add_problem(file, Ktx2Rule::Inflate,
                    "level %u: byteLength is %zu, but its Zstandard frame takes %zu", i, length,
                    frame_bytes);
        return false;
    }
    const std::size_t start = file.payload.size();
    file.payload.resize(start + static_cast<std::size_t>(claimed));
    const std::size_t made = ZSTD_decompress(file.payload.data() + start,
                                             static_cast<std::size_t>(claimed), frame, length);
    if (ZSTD_isError(made) != 0 || made != claimed) {
        if (ZSTD_isError(made) != 0) {
            add_problem(file, Ktx2Rule::Inflate,
                        "level %u: does not inflate to its %llu bytes (%s)", i, ull(claimed),
                        ZSTD_getErrorName(made));
        } else {
            add_problem(file, Ktx2Rule::Inflate, "level %u: inflates to %zu bytes, not its %llu", i,
                        made, ull(claimed));
        }
        file.payload.resize(start);
        return false;
    }
    budget -= claimed;
    return true;
}

// The inflated (or copied) levels, largest first, and the texture as KTX 1 describes it.
void load_levels(Ktx2File& file, const std::uint8_t* data, std::size_t size) {
    const Ktx2Header& h = file.header;
    KtxFile& texture = file.texture;
    texture.file_size = size;
    texture.header_read = true;
    Header& t = texture.header;
    std::memcpy(t.identifier, k_identifier, 12);
    t.gl_type_size = 1;
    t.gl_internal_format = file.format != nullptr ? file.format->glInternalFormat : 0;
    t.gl_base_internal_format = k_gl_rgba;
    t.pixel_width = h.pixel_width;
    t.pixel_height = h.pixel_height;
    t.pixel_depth = h.pixel_depth;
    t.number_of_array_elements = h.layer_count;
    t.number_of_faces = h.face_count;
    t.number_of_mipmap_levels = h.level_count;
    texture.format = find_format(t.gl_internal_format);
    const bool zstd = h.supercompression_scheme == bimg::Ktx2Supercompression::Zstd;
    const bool readable = file.format != nullptr && texture.format != nullptr &&
                          (zstd || h.supercompression_scheme == 0);
    std::uint64_t budget = k_max_inflated_bytes;
    // A level is read when its length is the one its size calls for, it lies in the file and,
    // supercompressed, its bytes can inflate that far: no claim is believed before then.
    const auto usable = [&](const Ktx2LevelEntry& entry) {
        return readable && entry.uncompressed_byte_length == entry.expected_bytes &&
               inside(entry.byte_offset, entry.byte_length, size) &&
               entry.expected_bytes <= UINT32_MAX &&
               (zstd ? entry.expected_bytes <= multiply(entry.byte_length, k_zstd_max_ratio)
                     : entry.byte_length == entry.expected_bytes);
    };
    // One allocation for every level that may be read, so that no level is copied twice.
    std::uint64_t wanted = 0;
    for (const Ktx2LevelEntry& entry : file.levels) {
        wanted = usable(entry) ? add(wanted, entry.expected_bytes) : wanted;
    }
    if (wanted <= budget) {
        file.payload.reserve(static_cast<std::size_t>(wanted));
    }
    for (std::uint32_t i = 0; i < file.levels.size() && i < k_max_levels; ++i) {
        Ktx2LevelEntry& entry = file.levels[i];
        Level level;
        level.index = i;
        level.width = side(h.pixel_width, i);
        level.height = side(h.pixel_height, i);
        level.depth = h.pixel_depth == 0 ? 1 : side(h.pixel_depth, i);
        level.expected_size = entry.expected_bytes;
        level.image_size = entry.uncompressed_byte_length > UINT32_MAX
                               ? UINT32_MAX
                               : static_cast<std::uint32_t>(entry.uncompressed_byte_length);
        if (file.format != nullptr) {
            level.blocks_across = (std::uint64_t{level.width} + file.format->blockWidth - 1) /
                                  file.format->blockWidth;
            level.blocks_down = (std::uint64_t{level.height} + file.format->blockHeight - 1) /
                                file.format->blockHeight;
            level.blocks = entry.expected_bytes / file.format->blockBytes;
        }
        level.data_offset = file.payload.size();
        const bool zstd_level = zstd && readable &&
                                entry.uncompressed_byte_length == entry.expected_bytes &&
                                inside(entry.byte_offset, entry.byte_length, size) &&
                                entry.expected_bytes <= UINT32_MAX;
        if (zstd_level) {
            // inflate_level names a claim beyond the ratio or the budget.
            entry.inflated = inflate_level(file, data, i, budget);
        } else if (!zstd && usable(entry) && entry.expected_bytes <= budget) {
            file.payload.insert(file.payload.end(), data + entry.byte_offset,
                                data + entry.byte_offset + entry.byte_length);
            budget -= entry.byte_length;
            entry.inflated = true;
        }
        if (entry.inflated) {
            level.data_bytes = entry.expected_bytes;
            level.complete = true;
            texture.payload_bytes += level.data_bytes;
        }
        texture.levels.push_back(level);
    }
}

// BC7's reserved mode (first byte 0) decodes as transparent black, as in KTX 1 files.
void count_reserved_blocks(Ktx2File& file) {
    if (file.format == nullptr || file.format->colorModel != bimg::k_dfd_model_bc7) {
        return;
    }
    for (const Level& level : file.texture.levels) {
        if (!level.complete) {
            continue;
        }
        std::uint64_t reserved = 0;
        for (std::uint64_t offset = 0; offset + 16 <= level.data_bytes; offset += 16) {
            reserved += file.payload[level.data_offset + offset] == 0 ? 1 : 0;
        }
        if (reserved != 0) {
            add_problem(file, Ktx2Rule::ReservedBlock,
                        "level %u: %llu BC7 block%s of the reserved mode (first byte 0); GPUs "
                        "decode them as transparent black",
                        level.index, ull(reserved), reserved == 1 ? "" : "s");
        }
    }
}

}  // namespace

bool has_ktx2_identifier(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof k_identifier && std::memcmp(data, k_identifier, sizeof k_identifier) == 0;
}

Ktx2File read_ktx2(const std::uint8_t* data, std::size_t size) {
    Ktx2File file;
    file.file_size = size;
    if (!has_ktx2_identifier(data, size)) {
        add_problem(file, Ktx2Rule::Identifier,
                    "not a KTX 2.0 file: the identifier bytes differ from AB 4B 54 58 20 32 30 "
                    "BB 0D 0A 1A 0A");
        return file;
    }
    if (size < k_ktx2_header_bytes) {
        add_problem(file, Ktx2Rule::Truncated,
                    "file is %zu bytes, shorter than the %zu bytes of header and index", size,
                    k_ktx2_header_bytes);
        return file;
    }
    read_header(data, file);
    check_header(file);
    if (!check_index(file, size)) {
        return file;
    }
    read_level_index(data, file);
    check_descriptor(file, data, size);
    read_key_values(file, data, size);
    size_levels(file);
    check_levels(file, size);
    load_levels(file, data, size);
    count_reserved_blocks(file);
    return file;
}

const char* ktx2_scheme_name(std::uint32_t scheme) {
    switch (scheme) {
        case bimg::Ktx2Supercompression::None:
            return "none";
        case bimg::Ktx2Supercompression::BasisLZ:
            return "BasisLZ";
        case bimg::Ktx2Supercompression::Zstd:
            return "Zstandard";
        case bimg::Ktx2Supercompression::Zlib:
            return "ZLIB";
        default:
            return nullptr;
    }
}

const char* dfd_model_name(std::uint32_t model) {
    switch (model) {
        case 0:
            return "unspecified";
        case 1:
            return "RGBSDA";
        case 128:
            return "BC1A";
        case 129:
            return "BC2";
        case 130:
            return "BC3";
        case 131:
            return "BC4";
        case 132:
            return "BC5";
        case 133:
            return "BC6H";
        case 134:
            return "BC7";
        case 160:
            return "ETC1";
        case 161:
            return "ETC2";
        case 162:
            return "ASTC";
        case 163:
            return "ETC1S";
        case 166:
            return "UASTC";
        default:
            return nullptr;
    }
}

const char* dfd_transfer_name(std::uint32_t transfer) {
    switch (transfer) {
        case 0:
            return "unspecified";
        case 1:
            return "linear";
        case 2:
            return "sRGB";
        default:
            return nullptr;
    }
}

const char* dfd_primaries_name(std::uint32_t primaries) {
    switch (primaries) {
        case 0:
            return "unspecified";
        case 1:
            return "BT.709";
        default:
            return nullptr;
    }
}

}  // namespace tarnwick::ktx
