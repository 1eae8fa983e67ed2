#pragma once

#include <cstddef>
#include <cstdint>

namespace bimg::detail {

// One image of a multi-level encode as the encoders take it: RGBA8 texels in, blocks out, with
// the byte size of dst (the whole block payload of that image).
struct LevelSpan {
    const std::uint8_t* src;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t* dst;
    std::size_t dst_size;
};

// What an encode records when its gate's producer failed before the rows it needed came.
constexpr const char* k_rows_missing_message = "Source rows missing!";

// Blocks of a width x height image of block_width x block_height blocks (4x4 unless given), in
// 64 bits.
inline std::uint64_t block_count(std::uint32_t width, std::uint32_t height,
                                 std::uint32_t block_width = 4, std::uint32_t block_height = 4) {
    return ((std::uint64_t{width} + block_width - 1) / block_width) *
           ((std::uint64_t{height} + block_height - 1) / block_height);
}

}  // namespace bimg::detail
