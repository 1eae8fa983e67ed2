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

// Blocks of a width x height image of 4x4 blocks, in 64 bits.
inline std::uint64_t block_count(std::uint32_t width, std::uint32_t height) {
    return ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4);
}

}  // namespace bimg::detail
