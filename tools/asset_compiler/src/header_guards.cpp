#include "header_guards.h"

#include <climits>
#include <cstring>

namespace tarnwick::tools {

namespace {

// JPEG (ITU-T T.81) marker codes used by the walk.
constexpr std::uint8_t k_marker_prefix = 0xFF;
constexpr std::uint8_t k_start_of_image = 0xD8;
constexpr std::uint8_t k_end_of_image = 0xD9;
constexpr std::uint8_t k_start_of_scan = 0xDA;
constexpr std::uint8_t k_define_huffman_tables = 0xC4;
constexpr std::size_t k_max_huffman_codes = 256;

// Reads like the decoder does: past the end every byte is 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool at_end() const { return m_pos >= m_size; }
    std::size_t position() const { return m_pos; }
    std::uint8_t peek() const { return at_end() ? 0 : m_data[m_pos]; }
    std::uint8_t next() { return at_end() ? 0 : m_data[m_pos++]; }
    std::size_t next16() {
        const std::size_t high = next();
        return (high << 8) | next();
    }
    void skip(std::size_t count) { m_pos = count < m_size - m_pos ? m_pos + count : m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

bool is_standalone_marker(std::uint8_t marker) {
    return marker == k_start_of_image || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// One DHT segment's tables, read one after another while the declared length lasts, as the
// decoder reads them. False as soon as one table has too many codes.
bool huffman_segment_fits(ByteReader& reader) {
    long remaining = static_cast<long>(reader.next16()) - 2;
    while (remaining > 0) {
        const std::uint8_t table = reader.next();
        if ((table >> 4) > 1 || (table & 15) > 3) {
            return true;  // the decoder stops at this table class or number by itself
        }
        std::size_t codes = 0;
        for (int length = 1; length <= 16; ++length) {
            codes += reader.next();
        }
        if (codes > k_max_huffman_codes) {
            return false;
        }
        reader.skip(codes);
        remaining -= static_cast<long>(17 + codes);
    }
    return true;
}

// Entropy-coded data ends at the first marker that is neither a stuffed zero nor a restart.
void skip_entropy_coded_data(ByteReader& reader, const std::uint8_t* data, std::size_t size) {
    std::size_t pos = reader.position();
    while (pos + 1 < size) {
        const std::uint8_t follower = data[pos + 1];
        if (data[pos] == k_marker_prefix && follower != 0x00 && follower != k_marker_prefix &&
            !(follower >= 0xD0 && follower <= 0xD7)) {
            break;
        }
        ++pos;
    }
    reader.skip(pos - reader.position());
}

bool is_pnm_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// --- least_file_size ---------------------------------------------------------------------------

constexpr std::uint64_t k_unbounded = UINT64_MAX;

std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > k_unbounded / b ? k_unbounded : a * b;
}
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > k_unbounded - b ? k_unbounded : a + b;
}
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// Truevision TGA 2.0: an 18-byte header, the image id, the colour map, then the texels.
std::uint64_t tga_least_size(const std::uint8_t* data, std::size_t size) {
    if (size < 18) {
        return 0;
    }
    const std::uint32_t colour_map_type = data[1];
    const std::uint32_t image_type = data[2];
    const bool run_length = image_type >= 9 && image_type <= 11;
    if (colour_map_type > 1 || !(run_length || (image_type >= 1 && image_type <= 3))) {
        return 0;  // not a TGA the decoder reads
    }
    const std::uint64_t texels = mul(le16(data + 12), le16(data + 14));
    const std::uint64_t texel_bytes = ceil_div(data[16], 8);  // an index, or the texel itself
    if (texel_bytes == 0) {
        return 0;
    }
    std::uint64_t least = 18 + std::uint64_t{data[0]};
    if (colour_map_type == 1) {
        least = add(least, mul(le16(data + 5), ceil_div(data[7], 8)));
    }
    // A run-length packet is a count byte and at least one texel, and codes at most 128 texels.
    return add(least,
               run_length ? mul(ceil_div(texels, 128), 1 + texel_bytes) : mul(texels, texel_bytes));
}

// Windows BMP without compression (BI_RGB) or with bit fields: rows padded to 4 bytes, stored
// from the pixel-data offset on. The last row's padding is not counted.
std::uint64_t bmp_least_size(const std::uint8_t* data, std::size_t size) {
    if (size < 30) {
        return 0;
    }
    const std::uint64_t offset = le32(data + 10);
    const std::uint32_t header_size = le32(data + 14);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t bits = 0;
    if (header_size == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
        bits = le16(data + 24);
    } else {
        if (size < 34) {
            return 0;
        }
        const auto signed_width = static_cast<std::int32_t>(le32(data + 18));
        const auto signed_height = static_cast<std::int32_t>(le32(data + 22));
        width = signed_width < 0 ? 0 : static_cast<std::uint64_t>(signed_width);
        height = signed_height < 0 ? 0 - static_cast<std::uint64_t>(std::int64_t{signed_height})
                                   : static_cast<std::uint64_t>(signed_height);
        bits = le16(data + 28);
        const std::uint32_t compression = le32(data + 30);
        if (compression != 0 && compression != 3) {
            return 0;  // run-length and embedded formats: the decoder refuses them anyway
        }
    }
    if (width == 0 || height == 0 ||
        !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        return 0;
    }
    const std::uint64_t start =
        offset > 14 + std::uint64_t{header_size} ? offset : 14 + header_size;
    const std::uint64_t row_bits = mul(width, bits);
    const std::uint64_t stride = mul(ceil_div(row_bits, 32), 4);
    return add(add(start, mul(height - 1, stride)), ceil_div(row_bits, 8));
}

// Adobe Photoshop PSD: a 26-byte header, three sections that each start with their length, a
// compression word, then the planes. The decoder reads at most four planes.
std::uint64_t psd_least_size(const std::uint8_t* data, std::size_t size) {
    if (size < 26 || be16(data + 4) != 1) {
        return 0;
    }
    const std::uint64_t channels = be16(data + 12);
    const std::uint64_t height = be32(data + 14);
    const std::uint64_t width = be32(data + 18);
    const std::uint32_t depth = be16(data + 22);
    if (depth != 8 && depth != 16) {
        return 0;
    }
    std::uint64_t pos = 26;
    for (int section = 0; section < 3; ++section) {  // colour mode, resources, layers and masks
        if (pos + 4 > size) {
            return pos + 4 + 2;  // cut inside the sections: short by at least what follows
        }
        pos = add(pos + 4, be32(data + pos));
    }
    if (pos + 2 > size) {
        return add(pos, 2);
    }
    const std::uint32_t compression = be16(data + pos);
    pos += 2;
    const std::uint64_t texels = mul(width, height);
    const std::uint64_t planes = channels < 4 ? channels : 4;
    if (compression == 0) {
        return add(pos, mul(mul(planes, texels), depth / 8));
    }
    if (compression == 1) {
        // PackBits: the 2-byte length of every row of every channel, then per plane at least
        // one 2-byte run (which repeats a byte up to 128 times) per 128 texels.
        return add(add(pos, mul(mul(height, channels), 2)),
                   mul(planes, mul(ceil_div(texels, 128), 2)));
    }
    return 0;
}

// Softimage PIC: a 104-byte header, channel packets of 4 bytes (the last one not chained), then
// per row the data of every packet.
std::uint64_t pic_least_size(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t k_header = 104;
    constexpr int k_max_packets = 10;
    if (size < k_header) {
        return 0;
    }
    const std::uint64_t width = be16(data + 92);
    const std::uint64_t height = be16(data + 94);
    std::uint64_t pos = k_header;
    std::uint64_t row_bytes = 0;
    for (int packet = 0; packet < k_max_packets; ++packet) {
        if (pos + 4 > size) {
            return pos + 4;
        }
        const bool chained = data[pos] != 0;
        const std::uint32_t type = data[pos + 2];
        const std::uint32_t mask = data[pos + 3] & 0xF0;
        const std::uint64_t values =
            ((mask >> 7) & 1) + ((mask >> 6) & 1) + ((mask >> 5) & 1) + ((mask >> 4) & 1);
        pos += 4;
        switch (type) {
            case 0:  // every texel's values
                row_bytes = add(row_bytes, mul(width, values));
                break;
            case 1:  // runs: a count byte (at most 255 texels) and one value
                row_bytes = add(row_bytes, mul(ceil_div(width, 255), 1 + values));
                break;
            case 2:  // mixed: at least one packet per row, a count and one value
                row_bytes = add(row_bytes, 1 + values);
                break;
            default:
                return 0;  // the decoder refuses it
        }
        if (!chained) {
            return add(pos, mul(height, row_bytes));
        }
    }
    return 0;  // too many packets: the decoder refuses it
}

// The three numbers of a binary PGM/PPM header after its two magic bytes (width, height,
// maximum value), read as the decoder reads them: white space and '#' comments skipped, digits
// taken while they last, values held at UINT64_MAX rather than wrapping. Returns the offset just
// past the last digit.
std::size_t read_pnm_numbers(const std::uint8_t* data, std::size_t size, std::uint64_t numbers[3]) {
    std::size_t pos = 2;
    for (int index = 0; index < 3; ++index) {
        while (pos < size && (is_pnm_space(data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#') {
                while (pos < size && data[pos] != '\n' && data[pos] != '\r') {
                    ++pos;
                }
            } else {
                ++pos;
            }
        }
        numbers[index] = 0;
        while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
            numbers[index] =
                add(mul(numbers[index], 10), static_cast<std::uint64_t>(data[pos] - '0'));
            ++pos;
        }
    }
    return pos;
}

// Binary PGM (P5) and PPM (P6) of 8-bit samples: the header, one white-space byte, the samples.
std::uint64_t pnm_least_size(const std::uint8_t* data, std::size_t size) {
    std::uint64_t numbers[3];
    const std::size_t pos = read_pnm_numbers(data, size, numbers);
    if (numbers[2] == 0 || numbers[2] > 255) {
        return 0;  // 16-bit samples are refused on their own
    }
    const std::uint64_t samples = data[1] == '6' ? 3 : 1;
    return add(pos + 1, mul(mul(numbers[0], numbers[1]), samples));
}

// PNG: the IDAT bytes must hold at least the texel bits over deflate's best ratio, 1032:1 (258
// bytes copied by a length and a distance code of one bit each). Measured against the IDAT
// bytes present, so the bound is this file's other bytes plus that many.
std::uint64_t png_least_size(const std::uint8_t* data, std::size_t size) {
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return 0;
    }
    const std::uint64_t width = be32(data + 16);
    const std::uint64_t height = be32(data + 20);
    const std::uint32_t depth = data[24];
    std::uint64_t channels = 0;
    switch (data[25]) {
        case 0:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 3:
            channels = 1;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            return 0;
    }
    std::uint64_t idat = 0;
    std::uint64_t pos = 8;
    while (pos + 8 <= size) {
        const std::uint64_t length = be32(data + pos);
        const std::uint64_t left = size - (pos + 8);
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) {
            idat += length < left ? length : left;
        }
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) {
            break;
        }
        pos = add(pos, add(12, length));
    }
    const std::uint64_t texel_bytes = mul(mul(mul(width, height), channels), depth) / 8;
    const std::uint64_t least_idat = texel_bytes > 0 ? (texel_bytes - 1) / 1032 : 0;
    return add(size - idat, least_idat);
}

// JPEG with Huffman coding (ITU-T T.81 baseline, extended or progressive): every 8 x 8 block of
// a component codes its DC difference in at least one bit in the first scan that holds it, and
// all scans follow the first scan header.
std::uint64_t jpeg_least_size(const std::uint8_t* data, std::size_t size) {
    ByteReader reader(data, size);
    reader.next();
    while (reader.peek() == k_marker_prefix && !reader.at_end()) {
        reader.skip(1);
    }
    if (reader.next() != k_start_of_image) {
        return 0;
    }
    std::uint64_t first_blocks = 0;
    while (!reader.at_end()) {
        if (reader.peek() != k_marker_prefix) {
            reader.skip(1);
            continue;
        }
        while (reader.peek() == k_marker_prefix && !reader.at_end()) {
            reader.skip(1);
        }
        const std::uint8_t marker = reader.next();
        if (marker == k_end_of_image) {
            return 0;
        }
        if (is_standalone_marker(marker)) {
            continue;
        }
        const std::size_t segment_start = reader.position();
        const std::size_t length = reader.next16();
        if (length < 2) {
            return 0;
        }
        if (marker >= 0xC0 && marker <= 0xC2) {  // the frame header the decoder reads
            reader.next();                       // sample precision
            const std::uint64_t height = reader.next16();
            const std::uint64_t width = reader.next16();
            const std::uint32_t components = reader.next();
            std::uint32_t first_h = 0;
            std::uint32_t first_v = 0;
            std::uint32_t max_h = 0;
            std::uint32_t max_v = 0;
            for (std::uint32_t i = 0; i < components && !reader.at_end(); ++i) {
                reader.next();  // component id
                const std::uint32_t sampling = reader.next();
                reader.next();  // quantisation table
                const std::uint32_t h = sampling >> 4;
                const std::uint32_t v = sampling & 15;
                if (i == 0) {
                    first_h = h;
                    first_v = v;
                }
                max_h = h > max_h ? h : max_h;
                max_v = v > max_v ? v : max_v;
            }
            if (first_h == 0 || first_v == 0) {
                return 0;
            }
            const std::uint64_t columns = ceil_div(ceil_div(width * first_h, max_h), 8);
            const std::uint64_t rows = ceil_div(ceil_div(height * first_v, max_v), 8);
            first_blocks = columns * rows;
        } else if ((marker >= 0xC3 && marker <= 0xCF && marker != k_define_huffman_tables &&
                    marker != 0xC8 && marker != 0xCC)) {
            return 0;  // lossless, hierarchical or arithmetic coding: not decoded here
        } else if (marker == k_start_of_scan) {
            if (first_blocks == 0) {
                return 0;
            }
            return add(segment_start + length, ceil_div(first_blocks, 8));
        }
        if (reader.position() < segment_start + length) {
            reader.skip(segment_start + length - reader.position());
        }
    }
    return 0;
}

// Radiance HDR: consumes one header line as the decoder's tokeniser does and says whether the line
// was empty for it: no byte kept, or a NUL first. A byte read as the file's last one ends the line
// without being kept.
bool skip_radiance_line_is_empty(ByteReader& reader) {
    const std::uint8_t first = reader.next();
    if (reader.at_end() || first == '\n') {
        return true;
    }
    while (!reader.at_end() && reader.next() != '\n') {
    }
    return first == 0;
}

// Walks one component of one Radiance run-length scanline. Returns 1 if the decoder never ends
// it, -1 on the decoder's own refusal (a run past the end of the line), 0 when it is complete.
int walk_radiance_component(ByteReader& reader, int width) {
    int done = 0;
    while (done < width) {
        // A count of 0 read from the file consumes its byte and the loop moves on; past the
        // end of the data every read gives 0 again and nothing moves any more.
        if (reader.at_end()) {
            return 1;
        }
        const int left = width - done;
        int count = reader.next();
        if (count > 128) {
            reader.next();  // the repeated value
            count -= 128;
            if (count > left) {
                return -1;
            }
        } else {
            if (count > left) {
                return -1;
            }
            reader.skip(static_cast<std::size_t>(count));
        }
        done += count;
    }
    return 0;
}

}  // namespace

bool jpeg_huffman_counts_fit(const std::uint8_t* data, std::size_t size) {
    // The decoder takes fill bytes before the start-of-image marker too: FF FF D8 is a JPEG.
    ByteReader reader(data, size);
    if (data == nullptr || reader.next() != k_marker_prefix) {
        return true;
    }
    while (reader.peek() == k_marker_prefix && !reader.at_end()) {
        reader.skip(1);
    }
    if (reader.next() != k_start_of_image) {
        return true;
    }
    while (!reader.at_end()) {
        // Bytes between segments are skipped, as the decoder does while it looks for a frame.
        if (reader.peek() != k_marker_prefix) {
            reader.skip(1);
            continue;
        }
        while (reader.peek() == k_marker_prefix && !reader.at_end()) {
            reader.skip(1);  // fill bytes
        }
        const std::uint8_t marker = reader.next();
        if (marker == k_end_of_image) {
            return true;
        }
        if (is_standalone_marker(marker)) {
            continue;
        }
        if (marker == k_define_huffman_tables) {
            if (!huffman_segment_fits(reader)) {
                return false;
            }
            continue;
        }
        const std::size_t length = reader.next16();
        if (length < 2) {
            return true;  // the decoder gives up on this segment
        }
        reader.skip(length - 2);
        if (marker == k_start_of_scan) {
            skip_entropy_coded_data(reader, data, size);
        }
    }
    return true;
}

bool pnm_header_numbers_fit(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) {
        return true;
    }
    std::uint64_t numbers[3];
    read_pnm_numbers(data, size, numbers);
    for (const std::uint64_t number : numbers) {  // width, height, maximum value
        if (number > static_cast<std::uint64_t>(INT_MAX)) {
            return false;
        }
    }
    return true;
}

std::uint64_t least_file_size(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 2) {
        return 0;
    }
    // The decoder's own magic numbers; a TGA has none, so it is what remains.
    if (data[0] == k_marker_prefix) {
        return jpeg_least_size(data, size);
    }
    if (starts_with(data, size, "\x89PNG\r\n\x1A\n", 8)) {
        return png_least_size(data, size);
    }
    if (starts_with(data, size, "BM", 2)) {
        return bmp_least_size(data, size);
    }
    if (starts_with(data, size, "8BPS", 4)) {
        return psd_least_size(data, size);
    }
    if (starts_with(data, size, "\x53\x80\xF6\x34", 4)) {
        return size >= 92 && std::memcmp(data + 88, "PICT", 4) == 0 ? pic_least_size(data, size)
                                                                    : 0;
    }
    if (data[0] == 'P' && (data[1] == '5' || data[1] == '6')) {
        return pnm_least_size(data, size);
    }
    if (starts_with(data, size, "GIF8", 4) || starts_with(data, size, "#?", 2)) {
        return 0;  // GIF, Radiance HDR: no sound bound (see the header)
    }
    return tga_least_size(data, size);
}

bool radiance_decode_ends(const std::uint8_t* data, std::size_t size, int width, int height) {
    // Only the two signatures the decoder accepts; narrow or very wide pictures are stored flat,
    // which always ends.
    if (data == nullptr ||
        !(starts_with(data, size, "#?RADIANCE\n", 11) || starts_with(data, size, "#?RGBE\n", 7)) ||
        width < 8 || width >= 32768 || height <= 0) {
        return true;
    }
    ByteReader reader(data, size);
    // Header: the signature line, variable lines up to an empty one, then the size line.
    skip_radiance_line_is_empty(reader);
    while (!skip_radiance_line_is_empty(reader)) {
    }
    skip_radiance_line_is_empty(reader);

    for (int row = 0; row < height; ++row) {
        const int c1 = reader.next();
        const int c2 = reader.next();
        int length = reader.next();
        if (c1 != 2 || c2 != 2 || (length & 0x80) != 0) {
            return true;  // not run-length coded: the rest is read flat, which ends
        }
        length = (length << 8) | reader.next();
        if (length != width) {
            return true;  // the decoder refuses the scanline
        }
        for (int component = 0; component < 4; ++component) {
            const int outcome = walk_radiance_component(reader, width);
            if (outcome != 0) {
                return outcome < 0;
            }
        }
    }
    return true;
}

}  // namespace tarnwick::tools
