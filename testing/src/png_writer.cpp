#include "tarnwick_testing/png_writer.h"

namespace tarnwick::testkit {
namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

void put_be32(PngBytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

}  // namespace

void append_png_chunk(PngBytes& png, const char* type, const PngBytes& data) {
    put_be32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be32(png, crc32(png.data() + start, png.size() - start));
}

std::uint32_t zlib_adler32(const PngBytes& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void DeflateBits::bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1) << used));
        ++used;
    }
}

void DeflateBits::code(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        bits((value >> i) & 1, 1);
    }
}

void DeflateBits::fixed_symbol(std::uint32_t symbol) {
    if (symbol < 144) {
        code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        code(symbol - 256, 7);
    } else {
        code(0xc0 + symbol - 280, 8);
    }
}

PngBytes DeflateBits::finish(const PngBytes& raw) const {
    PngBytes out = bytes;
    put_be32(out, zlib_adler32(raw));
    return out;
}

PngBytes zlib_stored(const PngBytes& raw, std::size_t block_size, bool final_flag) {
    PngBytes out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = raw.size() - at < block_size ? raw.size() - at : block_size;
        const bool last = at + n == raw.size();
        out.push_back(last && final_flag ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    put_be32(out, zlib_adler32(raw));
    return out;
}

PngBytes write_png(const PngParts& parts) {
    PngBytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    PngBytes header;
    put_be32(header, parts.width);
    put_be32(header, parts.height);
    header.insert(header.end(), {parts.depth, parts.colour_type, 0, 0, parts.interlace});
    append_png_chunk(png, "IHDR", header);
    if (!parts.palette.empty()) {
        append_png_chunk(png, "PLTE", parts.palette);
    }
    if (!parts.transparency.empty()) {
        append_png_chunk(png, "tRNS", parts.transparency);
    }
    const std::size_t step = parts.idat_size > 0 ? parts.idat_size : parts.stream.size();
    std::size_t piece = 0;
    for (std::size_t at = 0; at < parts.stream.size();) {
        const std::size_t want = parts.idat_pieces.empty()
                                     ? step
                                     : parts.idat_pieces[piece++ % parts.idat_pieces.size()];
        const std::size_t n = parts.stream.size() - at < want ? parts.stream.size() - at : want;
        append_png_chunk(png, "IDAT",
                         PngBytes(parts.stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  parts.stream.begin() + static_cast<std::ptrdiff_t>(at + n)));
        at += n;
    }
    if (parts.iend) {
        append_png_chunk(png, "IEND", {});
    }
    return png;
}

}  // namespace tarnwick::testkit
