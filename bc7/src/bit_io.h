#pragma once

#include <cstdint>

namespace tarnwick::bc7 {

// A BC7 block as one little-endian 128-bit number (BPTC: bit n is bit n % 8 of byte n / 8).
class BitWriter {
public:
    // The low `count` bits of `value` (count below 32), next in the block.
    void put(int count, std::uint32_t value) {
        const std::uint64_t v = value & ((std::uint64_t{1} << count) - 1);
        if (m_pos < 64) {
            m_lo |= v << m_pos;
            if (m_pos + count > 64) m_hi |= v >> (64 - m_pos);
        } else {
            m_hi |= v << (m_pos - 64);
        }
        m_pos += count;
    }
    int position() const { return m_pos; }
    void copy_to(std::uint8_t out[16]) const {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<std::uint8_t>(m_lo >> (8 * i));
            out[8 + i] = static_cast<std::uint8_t>(m_hi >> (8 * i));
        }
    }

private:
    std::uint64_t m_lo = 0;
    std::uint64_t m_hi = 0;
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
