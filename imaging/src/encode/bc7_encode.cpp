#include "encode/bc7_encode.h"

#include <bc7/bc7.h>

#include <vector>

#include "encode/block_row_queue.h"

namespace bimg::detail {
namespace {

bool encode_bc7_row(const void* /*user*/, const LevelSpan& span, std::uint32_t row,
                    std::vector<std::uint8_t>& /*scratch*/) {
    return tarnwick::bc7::encode_block_rows(span.src, span.width, span.height, row, 1, span.dst,
                                            span.dst_size);
}

}  // namespace

bool bc7_encode_levels(const LevelSpan* levels, std::uint32_t count,
                       const EncodeOptions& options) {
    return encode_block_row_queue(levels, count, options, &encode_bc7_row, nullptr);
}

bool bc7_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                      std::uint32_t width, std::uint32_t height, const EncodeOptions& options) {
    const LevelSpan level{src, width, height, dst, dst_size};
    return bc7_encode_levels(&level, 1, options);
}

}  // namespace bimg::detail
