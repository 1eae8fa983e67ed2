// A defined colour for palette entries a PNG never sets, for the files stb decodes (see
// bimg::fill_png_palette). The chunk walk follows PNG, 5.3; the CRC is that of PNG, annex D.
#include <bimg/png_reader.h>

#include <array>
#include <cstring>

#include "png/png_chunks.h"

namespace bimg {
namespace {

constexpr std::uint8_t k_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t k_palette_entries = 256;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

// PNG, annex D: the CRC-32 of polynomial 0xedb88320 (reflected), one entry a byte value.
constexpr std::array<std::uint32_t, 256> k_crc_table = make_crc_table();

std::uint32_t chunk_crc(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        c = k_crc_table[(c ^ bytes[i]) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

PngPaletteFill fill_png_palette(const std::uint8_t* data, std::size_t size) {
    using png::chunk_type;
    PngPaletteFill fill;
    if (data == nullptr || size < sizeof(k_signature) ||
        std::memcmp(data, k_signature, sizeof(k_signature)) != 0) {
        return fill;
    }
    png::Chunk chunk;
    std::size_t offset = sizeof(k_signature);
    // stb takes an Apple CgBI chunk before IHDR.
    if (png::read_chunk(data, size, offset, chunk) && chunk.type == chunk_type("CgBI")) {
        offset = chunk.next;
    }
    if (!png::read_chunk(data, size, offset, chunk) || chunk.type != chunk_type("IHDR") ||
        chunk.length != 13 || data[chunk.data + 9] != 3) {
        return fill;
    }
    const std::uint8_t depth = data[chunk.data + 8];
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) {
        return fill;  // stb refuses other depths of palette
    }
    const std::size_t reach = std::size_t{1} << depth;
    const std::size_t after_header = chunk.next;

    // Every entry any PLTE sets, as the last PLTE setting it left it; whether stb reaches the
    // image data with the file's own palette.
    std::uint8_t rgb[k_palette_entries * 3] = {};
    std::size_t entries_set = 0;
    bool palette_seen = false;
    bool data_seen = false;
    for (offset = after_header; png::read_chunk(data, size, offset, chunk); offset = chunk.next) {
        if (chunk.type == chunk_type("IEND")) {
            break;
        }
        if (chunk.type == chunk_type("IDAT")) {
            data_seen = true;
        } else if (chunk.type == chunk_type("tRNS") && !palette_seen && !data_seen) {
            return fill;  // stb: "tRNS before PLTE"; the inserted PLTE would hide it
        } else if (chunk.type == chunk_type("PLTE") && chunk.length % 3 == 0 &&
                   chunk.length <= 3 * k_palette_entries) {
            palette_seen = palette_seen || !data_seen;
            std::memcpy(rgb, data + chunk.data, chunk.length);
            const std::size_t entries = chunk.length / 3;
            entries_set = entries > entries_set ? entries : entries_set;
        }
    }
    if (!data_seen || !palette_seen || entries_set >= reach) {
        return fill;  // refused by stb as it stands, or no index reaches an unset entry
    }

    // A colour no set entry has, red equal to blue so that CgBI's swap of the two keeps it;
    // fewer than 256 entries are set, so one of the 256 greys-and-purples is free.
    std::uint8_t taken[256] = {};
    for (std::size_t i = 0; i < entries_set; ++i) {
        if (rgb[3 * i] == rgb[3 * i + 2] && rgb[3 * i + 1] == 0) {
            taken[rgb[3 * i]] = 1;
        }
    }
    std::size_t free_value = 0;
    while (taken[free_value] != 0) {
        ++free_value;
    }
    fill.colour[0] = static_cast<std::uint8_t>(free_value);
    fill.colour[1] = 0;
    fill.colour[2] = static_cast<std::uint8_t>(free_value);

    std::vector<std::uint8_t> chunk_bytes;
    chunk_bytes.reserve(12 + 3 * k_palette_entries);
    put_be32(chunk_bytes, 3 * k_palette_entries);
    for (const char c : {'P', 'L', 'T', 'E'}) {
        chunk_bytes.push_back(static_cast<std::uint8_t>(c));
    }
    for (std::size_t i = 0; i < k_palette_entries; ++i) {
        chunk_bytes.insert(chunk_bytes.end(), fill.colour, fill.colour + 3);
    }
    put_be32(chunk_bytes, chunk_crc(chunk_bytes.data() + 4, chunk_bytes.size() - 4));

    fill.file.reserve(size + chunk_bytes.size());
    fill.file.assign(data, data + after_header);
    fill.file.insert(fill.file.end(), chunk_bytes.begin(), chunk_bytes.end());
    fill.file.insert(fill.file.end(), data + after_header, data + size);
    fill.filled = true;
    return fill;
}

bool uses_fill_colour(const PngPaletteFill& fill, const std::uint8_t* rgba, std::size_t texels) {
    if (!fill.filled) {
        return false;
    }
    bool used = false;
    for (std::size_t i = 0; i < texels; ++i) {
        const std::uint8_t* t = rgba + 4 * i;
        used = used || (t[0] == fill.colour[0] && t[1] == fill.colour[1] && t[2] == fill.colour[2]);
    }
    return used;
}

}  // namespace bimg
