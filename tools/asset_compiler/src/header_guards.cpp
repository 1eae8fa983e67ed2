#include "header_guards.h"

#include <climits>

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
    std::size_t pos = 2;
    for (int number = 0; number < 3; ++number) {  // width, height, maximum value
        while (pos < size && (is_pnm_space(data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#') {
                while (pos < size && data[pos] != '\n' && data[pos] != '\r') {
                    ++pos;
                }
            } else {
                ++pos;
            }
        }
        std::uint64_t value = 0;
        while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(data[pos] - '0');
            if (value > static_cast<std::uint64_t>(INT_MAX)) {
                return false;
            }
            ++pos;
        }
    }
    return true;
}

}  // namespace tarnwick::tools
