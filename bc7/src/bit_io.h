#pragma once

#include <cstdint>

namespace tarnwick::bc7 {

// A BC7 block as one little-endian 128-bit number (BPTC: bit n is bit n % 8 of byte n / 8).
class BitWriter {
public:
    void put(int count, std::uint32_t value) {
        for (int i = 0; i < count; ++i) {
            if ((value >> i) & 1u) {
                m_bytes[(m_pos + i) >> 3] = static_cast<std::uint8_t>(m_bytes[(m_pos + i) >> 3] |
                                                                      (1u << ((m_pos + i) & 7)));
            }
        }
        m_pos += count;
    }
    int position() const { return m_pos; }
    const std::uint8_t* bytes() const { return m_bytes; }

private:
    std::uint8_t m_bytes[16] = {};
    int m_pos = 0;
};

class BitReader {
public:
    explicit BitReader(const std::uint8_t* bytes) {
        for (int i = 0; i < 8; ++i) {
            m_lo |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
            m_hi |= static_cast<std::uint64_t>(bytes[8 + i]) << (8 * i);
        }
    }
    std::uint32_t get(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int bit = m_pos + i;
            const std::uint64_t word = bit < 64 ? m_lo : m_hi;
            value |= static_cast<std::uint32_t>((word >> (bit & 63)) & 1u) << i;
        }
        m_pos += count;
        return value;
    }
    int position() const { return m_pos; }

private:
    std::uint64_t m_lo = 0;
    std::uint64_t m_hi = 0;
    int m_pos = 0;
};

}  // namespace tarnwick::bc7
