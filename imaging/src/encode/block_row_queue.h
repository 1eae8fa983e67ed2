#pragma once

#include <bimg/encode.h>

#include <cstdint>
#include <vector>

#include "encode/encode_level.h"

namespace bimg::detail {

// Encodes block row `row` (4 texel rows) of one level into its place in span.dst. Called on
// every worker thread at once for different rows; scratch is the calling worker's own buffer,
// kept between its calls. False on failure.
using EncodeBlockRowFn = bool (*)(const void* user, const LevelSpan& span, std::uint32_t row,
                                  std::vector<std::uint8_t>& scratch);

// The block rows of all levels as one queue that the workers options asks for share, level 0's
// rows first, so that small levels never run one after another on one core. A level 0 whose
// rows still arrive (options.rowsReady) is waited for before each block row, and a lower level
// still being made (options.levelsReady) before its first; a producer's failure drains the
// queue unread. Progress counts the blocks of all levels. False when any row failed or never
// came; every worker has returned by then.
bool encode_block_row_queue(const LevelSpan* levels, std::uint32_t count,
                            const EncodeOptions& options, EncodeBlockRowFn encode,
                            const void* user);

}  // namespace bimg::detail
