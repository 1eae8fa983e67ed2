// TEST STAND-IN for the PNG reader, to be replaced by the real reader's sources: it takes what
// the real reader takes by the header (8-bit, not interlaced) and decodes with stb, then hands
// the rows over in steps of k_step_rows with a short sleep after each, so that a caller meets
// rows that arrive over time. It only exists so that the row-by-row road can be built and tested
// before the reader lands.

#include <bimg/png_reader.h>
#include <stb/stb_image.h>
#include <time.h>

#include <cstring>

// Microseconds slept after each step; 0 hands the rows over as fast as stb gives them.
#ifndef TW_PNG_STANDIN_SLEEP_US
#define TW_PNG_STANDIN_SLEEP_US 1000
#endif

namespace bimg {
namespace {

constexpr std::uint32_t k_step_rows = 16;
constexpr long k_sleep_ns = long{TW_PNG_STANDIN_SLEEP_US} * 1000;

std::uint32_t big_endian_word(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

bool PngReader::start(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then IHDR: length 13, type, width, height, depth, colour type, compression,
    // filter, interlace.
    if (data == nullptr || size < 33 || std::memcmp(data, k_signature, 8) != 0 ||
        big_endian_word(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return false;
    }
    const std::uint32_t width = big_endian_word(data + 16);
    const std::uint32_t height = big_endian_word(data + 20);
    const std::uint8_t depth = data[24];
    const std::uint8_t colour = data[25];
    const std::uint8_t interlace = data[28];
    const bool known_colour =
        colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6;
    if (depth != 8 || !known_colour || interlace != 0 || width == 0 || height == 0 ||
        size > 0x7FFFFFFF) {
        return false;
    }
    int w = 0;
    int h = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels) == 0 ||
        static_cast<std::uint32_t>(w) != width || static_cast<std::uint32_t>(h) != height) {
        return false;
    }
    m_data = data;
    m_size = size;
    m_width = width;
    m_height = height;
    m_channels = channels;
    return true;
}

std::uint32_t PngReader::width() const { return m_width; }
std::uint32_t PngReader::height() const { return m_height; }
int PngReader::channels() const { return m_channels; }

bool PngReader::decode(std::uint8_t* rgba, const PngRowSink* sink) const {
    if (m_data == nullptr || rgba == nullptr) {
        return false;
    }
    int w = 0;
    int h = 0;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(m_data, static_cast<int>(m_size), &w, &h, &channels, 4);
    if (pixels == nullptr) {
        return false;
    }
    if (static_cast<std::uint32_t>(w) != m_width || static_cast<std::uint32_t>(h) != m_height ||
        channels != m_channels) {
        stbi_image_free(pixels);
        return false;
    }
    const std::size_t row_bytes = std::size_t{m_width} * 4;
    for (std::uint32_t row = 0; row < m_height; row += k_step_rows) {
        const std::uint32_t rows = m_height - row < k_step_rows ? m_height - row : k_step_rows;
        std::memcpy(rgba + row * row_bytes, pixels + row * row_bytes, rows * row_bytes);
        if (sink != nullptr && sink->rowsDone != nullptr) {
            sink->rowsDone(sink->userData, row + rows);
        }
        if (k_sleep_ns > 0) {
            const timespec pause{0, k_sleep_ns};
            nanosleep(&pause, nullptr);
        }
    }
    stbi_image_free(pixels);
    return true;
}

}  // namespace bimg
