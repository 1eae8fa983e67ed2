#include "ktx_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarnwick::ktx {

namespace {

// KTX 1: the file identifier "«KTX 11»\r\n\x1A\n"; a KTX 2 file differs in bytes 5 and 6.
constexpr std::uint8_t k_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                           0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t k_identifier_ktx2[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t k_endianness = 0x04030201;
constexpr std::uint32_t k_endianness_swapped = 0x01020304;
constexpr std::uint64_t k_saturated = UINT64_MAX;

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void add_problem(KtxFile& file, Rule rule, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    file.problems.push_back(Problem{rule, text});
}

std::string hex4(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Files written for OpenGL ES 2 with EXT_sRGB name the unsized sRGB formats as the base of an
// sRGB compressed format (Khronos's own etc2-sRGB test images do), and loaders accept them.
bool accepts_srgb_base(const FormatInfo& format, std::uint32_t base) {
    constexpr std::uint32_t k_srgb_base = 0x8C40;        // SRGB
    constexpr std::uint32_t k_srgb_alpha_base = 0x8C42;  // SRGB_ALPHA
    if (!format.compressed || !format.srgb) {
        return false;
    }
    return (format.base_format == 0x1907 && base == k_srgb_base) ||
           (format.base_format == 0x1908 && base == k_srgb_alpha_base);
}

// Reads the 32-bit word at offset; the caller has checked that 4 bytes are there.
std::uint32_t word_at(const std::uint8_t* data, std::uint64_t offset, bool big_endian) {
    const std::uint8_t* p = data + offset;
    if (big_endian) {
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
               p[3];
    }
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > k_saturated / a) {
        return k_saturated;
    }
    return a * b;
}

std::uint64_t round_up_4(std::uint64_t n) {
    return n > k_saturated - 3 ? k_saturated : (n + 3) & ~std::uint64_t{3};
}

const char* name_or(const char* name, const char* fallback) {
    return name != nullptr ? name : fallback;
}

bool is_non_array_cube(const Header& h) {
    return h.number_of_faces == 6 && h.number_of_array_elements == 0;
}

// Largest level count the size allows: floor(log2(largest side)) + 1.
std::uint32_t max_levels_for(const Header& h) {
    std::uint32_t side = h.pixel_width;
    if (h.pixel_height > side) side = h.pixel_height;
    if (h.pixel_depth > side) side = h.pixel_depth;
    std::uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

bool read_header(const std::uint8_t* data, std::size_t size, KtxFile& file) {
    if (size < k_header_bytes) {
        if (size >= 12 && std::memcmp(data, k_identifier, 12) != 0) {
            add_problem(file, Rule::Identifier,
                        "not a KTX 1 file: the identifier bytes differ from "
                        "AB 4B 54 58 20 31 31 BB 0D 0A 1A 0A");
            return false;
        }
        add_problem(file, Rule::Truncated, "file is %zu bytes, shorter than the %zu-byte header",
                    size, k_header_bytes);
        return false;
    }
    Header& h = file.header;
    std::memcpy(h.identifier, data, 12);
    if (std::memcmp(data, k_identifier, 12) != 0) {
        if (std::memcmp(data, k_identifier_ktx2, 12) == 0) {
            add_problem(file, Rule::Identifier,
                        "not a KTX 1 file: the identifier bytes are those of KTX 2");
        } else {
            add_problem(file, Rule::Identifier,
                        "not a KTX 1 file: the identifier bytes differ from "
                        "AB 4B 54 58 20 31 31 BB 0D 0A 1A 0A");
        }
        return false;
    }
    const std::uint32_t endianness = word_at(data, 12, false);
    if (endianness == k_endianness_swapped) {
        file.big_endian = true;
    } else if (endianness != k_endianness) {
        add_problem(file, Rule::Endianness,
                    "endianness word 0x%08X is neither 0x04030201 (little-endian) nor "
                    "0x01020304 (big-endian)",
                    endianness);
        return false;
    }
    std::uint32_t* words[] = {&h.endianness,
                              &h.gl_type,
                              &h.gl_type_size,
                              &h.gl_format,
                              &h.gl_internal_format,
                              &h.gl_base_internal_format,
                              &h.pixel_width,
                              &h.pixel_height,
                              &h.pixel_depth,
                              &h.number_of_array_elements,
                              &h.number_of_faces,
                              &h.number_of_mipmap_levels,
                              &h.bytes_of_key_value_data};
    std::uint64_t offset = 12;
    for (std::uint32_t* word : words) {
        *word = word_at(data, offset, file.big_endian);
        offset += 4;
    }
    file.header_read = true;
    return true;
}

void check_format(KtxFile& file) {
    const Header& h = file.header;
    const FormatInfo* format = find_format(h.gl_internal_format);
    file.format = format;
    if (format == nullptr) {
        add_problem(file, Rule::InternalFormat, "glInternalFormat 0x%04X is not a known format",
                    h.gl_internal_format);
        // Without a format only the rules for compressed data (glType 0) can still be checked.
        if (h.gl_type == 0 && h.gl_type_size != 1) {
            add_problem(file, Rule::GlTypeSize, "glTypeSize is %u; compressed data needs 1",
                        h.gl_type_size);
        }
        if (h.gl_type == 0 && h.gl_format != 0) {
            add_problem(file, Rule::GlFormat, "glFormat is 0x%04X; compressed data needs 0",
                        h.gl_format);
        }
        return;
    }
    if (format->compressed) {
        if (h.gl_type != 0) {
            add_problem(file, Rule::GlType, "glType is 0x%04X; compressed data (%s) needs 0",
                        h.gl_type, format->name);
        }
        if (h.gl_type_size != 1) {
            add_problem(file, Rule::GlTypeSize, "glTypeSize is %u; compressed data needs 1",
                        h.gl_type_size);
        }
        if (h.gl_format != 0) {
            add_problem(file, Rule::GlFormat, "glFormat is 0x%04X; compressed data needs 0",
                        h.gl_format);
        }
    } else {
        if (h.gl_type != format->gl_type) {
            add_problem(file, Rule::GlType, "glType is 0x%04X; %s needs 0x%04X %s", h.gl_type,
                        format->name, format->gl_type, name_or(type_name(format->gl_type), ""));
        }
        if (h.gl_type_size != format->gl_type_size) {
            add_problem(file, Rule::GlTypeSize, "glTypeSize is %u; %s needs %u", h.gl_type_size,
                        format->name, format->gl_type_size);
        }
        if (h.gl_format != format->gl_format) {
            add_problem(file, Rule::GlFormat, "glFormat is 0x%04X; %s needs 0x%04X %s", h.gl_format,
                        format->name, format->gl_format,
                        name_or(base_format_name(format->gl_format), ""));
        }
    }
    if (accepts_srgb_base(*format, h.gl_base_internal_format)) {
        file.notes.push_back(
            std::string("glBaseInternalFormat is 0x") + hex4(h.gl_base_internal_format) + " " +
            base_format_name(h.gl_base_internal_format) +
            " (OpenGL ES EXT_sRGB's unsized sRGB format), taken as 0x" +
            hex4(format->base_format) + " " + base_format_name(format->base_format) + " for " +
            format->name);
    } else if (h.gl_base_internal_format != format->base_format) {
        add_problem(file, Rule::BaseInternalFormat,
                    "glBaseInternalFormat is 0x%04X %s; %s needs 0x%04X %s",
                    h.gl_base_internal_format,
                    name_or(base_format_name(h.gl_base_internal_format), "(unknown)"), format->name,
                    format->base_format, name_or(base_format_name(format->base_format), ""));
    }
}

void check_sizes(KtxFile& file) {
    const Header& h = file.header;
    if (h.pixel_width == 0) {
        add_problem(file, Rule::PixelSize, "pixelWidth is 0; a texture is at least 1 texel wide");
    }
    if (h.pixel_height == 0 && h.pixel_depth != 0) {
        add_problem(file, Rule::PixelSize,
                    "pixelDepth is %u but pixelHeight is 0; a 3D texture needs a height",
                    h.pixel_depth);
    }
    if (h.pixel_height == 0 && file.format != nullptr && file.format->compressed) {
        add_problem(file, Rule::PixelSize,
                    "pixelHeight is 0 (a 1D texture), which compressed formats cannot hold");
    }
    if (h.number_of_array_elements != 0 && h.pixel_depth != 0) {
        add_problem(file, Rule::ArrayElements,
                    "numberOfArrayElements is %u with pixelDepth %u; there are no 3D array "
                    "textures",
                    h.number_of_array_elements, h.pixel_depth);
    }
    if (h.number_of_faces != 1 && h.number_of_faces != 6) {
        add_problem(file, Rule::Faces, "numberOfFaces is %u; it must be 1, or 6 for a cube map",
                    h.number_of_faces);
    } else if (h.number_of_faces == 6 && (h.pixel_width != h.pixel_height || h.pixel_depth != 0)) {
        add_problem(file, Rule::Faces,
                    "numberOfFaces is 6 but the faces are %ux%ux%u; cube map faces are square "
                    "2D images",
                    h.pixel_width, h.pixel_height, h.pixel_depth);
    }
    const std::uint32_t max_levels = max_levels_for(h);
    if (h.number_of_mipmap_levels > max_levels) {
        add_problem(
            file, Rule::MipLevels, "numberOfMipmapLevels is %u; a %ux%ux%u texture has at most %u",
            h.number_of_mipmap_levels, h.pixel_width, h.pixel_height, h.pixel_depth, max_levels);
    }
}

// Key/value block: pairs of a 32-bit length, the key with its NUL, the value, and padding to a
// multiple of 4 bytes. Returns false when the block runs past the end of the file.
bool read_key_values(const std::uint8_t* data, std::size_t size, KtxFile& file) {
    const std::uint64_t total = file.header.bytes_of_key_value_data;
    const std::uint64_t start = k_header_bytes;
    if (total > size - start) {
        add_problem(file, Rule::Truncated,
                    "bytesOfKeyValueData is %llu, past the end of the file (%zu bytes)",
                    static_cast<unsigned long long>(total), size);
        return false;
    }
    if (total % 4 != 0) {
        add_problem(file, Rule::KeyValue, "bytesOfKeyValueData is %llu, not a multiple of 4",
                    static_cast<unsigned long long>(total));
    }
    std::uint64_t offset = 0;
    for (unsigned pair = 0; offset < total; ++pair) {
        const std::uint64_t left = total - offset;
        if (left < 4) {
            add_problem(file, Rule::KeyValue,
                        "key/value block: %llu bytes left after %u pair%s, too few for a length",
                        static_cast<unsigned long long>(left), pair, pair == 1 ? "" : "s");
            break;
        }
        const std::uint32_t length = word_at(data, start + offset, file.big_endian);
        if (length > left - 4) {
            add_problem(file, Rule::KeyValue,
                        "key/value pair %u: keyAndValueByteSize %u runs past the block (%llu "
                        "bytes left)",
                        pair, length, static_cast<unsigned long long>(left - 4));
            break;
        }
        const char* text = reinterpret_cast<const char*>(data + start + offset + 4);
        const void* nul = std::memchr(text, 0, length);
        if (nul == nullptr) {
            add_problem(file, Rule::KeyValue, "key/value pair %u: the key has no NUL terminator",
                        pair);
        } else {
            const std::size_t key_length =
                static_cast<std::size_t>(static_cast<const char*>(nul) - text);
            file.key_values.push_back(
                KeyValuePair{std::string(text, key_length),
                             std::string(text + key_length + 1, length - key_length - 1)});
        }
        const std::uint64_t padded = round_up_4(length);
        if (padded > left - 4) {
            add_problem(file, Rule::KeyValue,
                        "key/value pair %u: its padding to 4 bytes runs past the block", pair);
            break;
        }
        offset += 4 + padded;
    }
    return true;
}

// The sizes a level of a known format must have: blocks and imageSize.
void size_level(const Header& h, const FormatInfo& format, Level& level) {
    level.blocks_across =
        (std::uint64_t{level.width} + format.block_width - 1) / format.block_width;
    level.blocks_down =
        (std::uint64_t{level.height} + format.block_height - 1) / format.block_height;
    if (format.compressed) {
        level.blocks_across = std::max<std::uint64_t>(level.blocks_across, format.min_blocks);
        level.blocks_down = std::max<std::uint64_t>(level.blocks_down, format.min_blocks);
    }
    const std::uint64_t images = multiply(
        h.number_of_array_elements == 0 ? 1 : h.number_of_array_elements, h.number_of_faces);
    std::uint64_t image_bytes = 0;
    if (format.compressed) {
        image_bytes =
            multiply(multiply(multiply(level.blocks_across, level.blocks_down), level.depth),
                     format.block_bytes);
    } else {
        // Uncompressed rows are padded to 4 bytes (GL_UNPACK_ALIGNMENT 4).
        const std::uint64_t row = round_up_4(multiply(level.blocks_across, format.block_bytes));
        image_bytes = multiply(multiply(row, level.blocks_down), level.depth);
    }
    level.blocks =
        multiply(multiply(multiply(level.blocks_across, level.blocks_down), level.depth), images);
    // A non-array cube map's imageSize counts one face; every other imageSize the whole level.
    level.expected_size = is_non_array_cube(h) ? image_bytes : multiply(image_bytes, images);
}

void count_reserved_blocks(const std::uint8_t* data, KtxFile& file, Level& level) {
    const std::uint32_t code = file.header.gl_internal_format;
    if (code != k_gl_rgba_bptc_unorm && code != k_gl_srgb_alpha_bptc_unorm) {
        return;
    }
    // Only whole blocks the level is meant to hold; a wrong imageSize is its own problem.
    std::uint64_t bytes =
        level.data_bytes < level.expected_size ? level.data_bytes : level.expected_size;
    if (is_non_array_cube(file.header)) {
        bytes = multiply(level.expected_size, 6);
        if (level.image_size != level.expected_size) {
            return;
        }
    }
    for (std::uint64_t offset = 0; offset + 16 <= bytes; offset += 16) {
        level.reserved_blocks += data[level.data_offset + offset] == 0 ? 1 : 0;
    }
    if (level.reserved_blocks != 0) {
        add_problem(file, Rule::ReservedBlock,
                    "level %u: %llu BC7 block%s of the reserved mode (first byte 0); GPUs "
                    "decode them as transparent black",
                    level.index, static_cast<unsigned long long>(level.reserved_blocks),
                    level.reserved_blocks == 1 ? "" : "s");
    }
}

void read_levels(const std::uint8_t* data, std::size_t size, KtxFile& file) {
    const Header& h = file.header;
    std::uint64_t offset = k_header_bytes + std::uint64_t{h.bytes_of_key_value_data};
    // Level 0 of a file that asks for mipmaps to be generated (0 levels) is still stored.
    std::uint32_t count = h.number_of_mipmap_levels == 0 ? 1 : h.number_of_mipmap_levels;
    if (count > k_max_levels) {
        count = k_max_levels;
    }
    const bool cube = is_non_array_cube(h);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (size - offset < 4) {
            add_problem(file, Rule::Truncated,
                        "level %u: the file ends before its imageSize (offset %llu, file %zu "
                        "bytes)",
                        index, static_cast<unsigned long long>(offset), size);
            return;
        }
        Level level;
        level.index = index;
        level.width = h.pixel_width >> index;
        level.height = h.pixel_height >> index;
        level.depth = h.pixel_depth >> index;
        level.width = level.width == 0 ? 1 : level.width;
        level.height = level.height == 0 ? 1 : level.height;
        level.depth = level.depth == 0 ? 1 : level.depth;
        level.image_size = word_at(data, offset, file.big_endian);
        level.data_offset = offset + 4;
        // A non-array cube map stores each face padded to 4 bytes.
        level.data_bytes = cube ? multiply(round_up_4(level.image_size), 6) : level.image_size;
        if (file.format != nullptr) {
            size_level(h, *file.format, level);
            if (level.image_size != level.expected_size) {
                const FormatInfo& format = *file.format;
                if (format.compressed) {
                    add_problem(file, Rule::ImageSize,
                                "level %u: imageSize is %u, but %llux%llu blocks of %u bytes%s "
                                "make %llu",
                                index, level.image_size,
                                static_cast<unsigned long long>(level.blocks_across),
                                static_cast<unsigned long long>(level.blocks_down),
                                format.block_bytes, cube ? " per face" : "",
                                static_cast<unsigned long long>(level.expected_size));
                } else {
                    add_problem(file, Rule::ImageSize,
                                "level %u: imageSize is %u, but %ux%ux%u texels of %u bytes%s "
                                "make %llu",
                                index, level.image_size, level.width, level.height, level.depth,
                                format.block_bytes, cube ? " per face" : "",
                                static_cast<unsigned long long>(level.expected_size));
                }
            }
        }
        const std::uint64_t left = size - level.data_offset;
        if (level.data_bytes > left) {
            add_problem(file, Rule::Truncated,
                        "level %u: %llu bytes of image data at offset %llu, but the file "
                        "ends %llu bytes later",
                        index, static_cast<unsigned long long>(level.data_bytes),
                        static_cast<unsigned long long>(level.data_offset),
                        static_cast<unsigned long long>(left));
            file.levels.push_back(level);
            return;
        }
        level.complete = true;
        file.payload_bytes += level.data_bytes;
        count_reserved_blocks(data, file, level);
        file.levels.push_back(level);
        offset = level.data_offset + level.data_bytes;
        // mipPadding to a multiple of 4 bytes; the last level may end the file unpadded only
        // when it needs no padding.
        const std::uint64_t padded = round_up_4(offset);
        if (padded > size) {
            add_problem(file, Rule::Truncated, "level %u: the file ends inside its mip padding",
                        index);
            return;
        }
        offset = padded;
    }
    if (offset < size) {
        add_problem(file, Rule::TrailingBytes, "%llu bytes past the last mip level (offset %llu)",
                    static_cast<unsigned long long>(size - offset),
                    static_cast<unsigned long long>(offset));
    }
}

}  // namespace

KtxFile read_ktx(const std::uint8_t* data, std::size_t size) {
    KtxFile file;
    file.file_size = size;
    if (!read_header(data, size, file)) {
        return file;
    }
    check_format(file);
    check_sizes(file);
    if (!read_key_values(data, size, file)) {
        return file;
    }
    read_levels(data, size, file);
    return file;
}

}  // namespace tarnwick::ktx
