// The PNG chunk walk (PNG, 5 "Datastream structure" and 11 "Chunk specifications"): the
// signature, IHDR, PLTE and tRNS before the image data, which IDAT chunks hold it, and that
// only ancillary chunks lie between them and IEND. Only the plain cases are taken; anything
// the stb decoder might treat in its own way is declined so that stb decodes the file.
#include "png/png_chunks.h"

#include <bimg/png_reader.h>

#include <cstring>

namespace bimg {
namespace png {

bool read_chunk(const std::uint8_t* data, std::size_t size, std::size_t offset, Chunk& chunk) {
    if (offset > size || size - offset < 12) {
        return false;
    }
    const std::uint32_t length = read_be32(data + offset);
    if (length > 0x7fffffffu || size - offset - 12 < length) {
        return false;
    }
    chunk.length = length;
    chunk.type = read_be32(data + offset + 4);
    chunk.data = offset + 8;
    chunk.next = offset + 12 + length;
    return true;
}

}  // namespace png

namespace {

constexpr std::uint8_t k_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The stb decoder's own bounds on a PNG picture ("too large"): either side at most 2^24, and
// width x height x samples at most 2^30, a palette counted as four samples, tRNS not at all.
constexpr std::uint32_t k_max_side = 1u << 24;
constexpr std::uint64_t k_max_samples = std::uint64_t{1} << 30;

bool is_critical(std::uint32_t type) { return (type & 0x20000000u) == 0; }

}  // namespace

bool PngReader::start(const std::uint8_t* data, std::size_t size) {
    *this = PngReader();
    using png::Chunk;
    using png::chunk_type;
    if (data == nullptr || size < sizeof(k_signature) ||
        std::memcmp(data, k_signature, sizeof(k_signature)) != 0) {
        return false;
    }
    Chunk chunk;
    if (!png::read_chunk(data, size, 8, chunk) || chunk.type != chunk_type("IHDR") ||
        chunk.length != 13) {
        return false;
    }
    const std::uint8_t* header = data + chunk.data;
    const std::uint32_t width = png::read_be32(header);
    const std::uint32_t height = png::read_be32(header + 4);
    const std::uint8_t depth = header[8];
    const std::uint8_t colour_type = header[9];
    // Compression 0, filter method 0, no interlace; 8 bits a sample, or 1, 2 or 4 bits for
    // grey and palette pictures (PNG, 11.2.2).
    if (width == 0 || height == 0 || width > k_max_side || height > k_max_side || header[10] != 0 ||
        header[11] != 0 || header[12] != 0) {
        return false;
    }
    if (colour_type != 0 && colour_type != 2 && colour_type != 3 && colour_type != 4 &&
        colour_type != 6) {
        return false;
    }
    const bool packed =
        (colour_type == 0 || colour_type == 3) && (depth == 1 || depth == 2 || depth == 4);
    if (depth != 8 && !packed) {
        return false;
    }
    // What stb refuses as too large is declined, so that stb refuses it before any
    // allocation. stb counts its RGBA8 result in int as well: larger results are left to it.
    const std::uint64_t per_texel = colour_type == 2                       ? 3
                                    : colour_type == 6 || colour_type == 3 ? 4
                                    : colour_type == 4                     ? 2
                                                                           : 1;
    if (std::uint64_t{width} * height * per_texel > k_max_samples ||
        std::uint64_t{width} * height * 4 >= 0x7fffffffu) {
        return false;
    }

    bool have_palette = false;
    bool have_transparency = false;
    std::size_t offset = chunk.next;
    for (;;) {
        if (!png::read_chunk(data, size, offset, chunk)) {
            return false;
        }
        const std::uint8_t* body = data + chunk.data;
        if (chunk.type == chunk_type("IDAT")) {
            break;
        }
        if (chunk.type == chunk_type("PLTE")) {
            // A palette only where the pixels index it, once, before tRNS.
            if (colour_type != 3 || have_palette || have_transparency || chunk.length == 0 ||
                chunk.length > 768 || chunk.length % 3 != 0) {
                return false;
            }
            have_palette = true;
            m_palette_size = chunk.length / 3;
            for (std::uint32_t i = 0; i < m_palette_size; ++i) {
                m_palette[4 * i + 0] = body[3 * i + 0];
                m_palette[4 * i + 1] = body[3 * i + 1];
                m_palette[4 * i + 2] = body[3 * i + 2];
                m_palette[4 * i + 3] = 255;
            }
        } else if (chunk.type == chunk_type("tRNS")) {
            if (have_transparency) {
                return false;
            }
            have_transparency = true;
            if (colour_type == 3) {
                if (!have_palette || chunk.length == 0 || chunk.length > m_palette_size) {
                    return false;
                }
                for (std::uint32_t i = 0; i < chunk.length; ++i) {
                    m_palette[4 * i + 3] = body[i];
                }
                m_palette_alpha = true;
            } else if (colour_type == 0 || colour_type == 2) {
                // One 16-bit sample per channel; only keys a sample of this depth can hold
                // are taken (a larger one is left to stb to decide: it matches some).
                const std::uint32_t samples = colour_type == 0 ? 1 : 3;
                const std::uint32_t max_sample = (1u << depth) - 1;
                if (chunk.length != 2 * samples) {
                    return false;
                }
                for (std::uint32_t i = 0; i < samples; ++i) {
                    if (body[2 * i] != 0 || body[2 * i + 1] > max_sample) {
                        return false;
                    }
                    m_key[i] = body[2 * i + 1];
                }
                m_has_key = true;
            } else {
                return false;  // the pixels already carry alpha
            }
        } else if (is_critical(chunk.type)) {
            return false;  // IEND before any image data, CgBI, unknown critical chunks
        }
        offset = chunk.next;
    }
    if (colour_type == 3 && !have_palette) {
        return false;
    }

    // The image data: consecutive IDAT chunks, then only ancillary chunks other than tRNS up
    // to IEND.
    const std::size_t first_idat = offset;
    std::size_t idat_chunks = 0;
    while (chunk.type == chunk_type("IDAT")) {
        ++idat_chunks;
        offset = chunk.next;
        if (!png::read_chunk(data, size, offset, chunk)) {
            return false;
        }
    }
    while (chunk.type != chunk_type("IEND")) {
        if (is_critical(chunk.type) || chunk.type == chunk_type("tRNS")) {
            return false;
        }
        offset = chunk.next;
        if (!png::read_chunk(data, size, offset, chunk)) {
            return false;
        }
    }

    m_data = data;
    m_size = size;
    m_width = width;
    m_height = height;
    m_colour_type = colour_type;
    m_depth = depth;
    m_first_idat = first_idat;
    m_idat_chunks = idat_chunks;
    return true;
}

std::uint32_t PngReader::width() const { return m_width; }
std::uint32_t PngReader::height() const { return m_height; }

int PngReader::channels() const {
    switch (m_colour_type) {
        case 0:
            return m_has_key ? 2 : 1;
        case 2:
            return m_has_key ? 4 : 3;
        case 3:
            return m_palette_alpha ? 4 : 3;
        case 4:
            return 2;
        default:
            return 4;
    }
}

}  // namespace bimg
