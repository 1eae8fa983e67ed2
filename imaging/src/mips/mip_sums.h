#pragma once

// The mip filter's two passes of weighted sums, four doubles (AVX2 and FMA) at a time: built in
// a file of its own with -mavx2 -mfma (nothing else is, so no AVX2 code runs on a CPU without
// it) and taken only where mip_wide_sums_ready() says so. Every product and partial sum of the
// filter is an exact integer below 2^53, so a fused multiply-add, another order of additions or
// another vector width gives the very same sums as the plain loops of mip_resample.cpp.

#include <cstddef>
#include <cstdint>

namespace bimg::detail {

// Whether the kernels below may be called: the build has them and this CPU runs AVX2 and FMA.
// Fixed for the life of the process.
bool mip_wide_sums_ready();

// Horizontal sums of one converted source row (4 doubles per source texel) for `columns` output
// columns into sums (4 per column): column x takes taps [first[x], first[x + 1]), tap t the
// converted texel local[t - tap_base] with weight[t].
// The taps many columns share: `count` weights on as many source texels side by side; column
// x has them where shares[x] is 1 (then its first tap's local position is where they start).
struct SharedTaps {
    const double* weights;
    std::uint32_t count;
    const std::uint8_t* shares;
};
void mip_row_sums_wide(const double* values, const std::uint32_t* first, std::uint32_t columns,
                       const std::uint32_t* local, std::uint32_t tap_base, const double* weight,
                       const SharedTaps& shared, double* sums);

// Converted texels of one source row: texel i is the RGBA8 at line + source[i] * 4, written as
// 4 doubles, (a * c0, a * c1, a * c2, a) when premultiplied, (c0, c1, c2, a) otherwise, c the
// working value to_work[stored] (256 entries), or stored * 257 when to_work is null.
void mip_convert_row_wide(const std::uint8_t* line, const std::uint32_t* source,
                          std::uint32_t count, bool premultiplied, const double* to_work,
                          double* values);

// out[i] = sum over t < taps of weights[t] * rows[t][i], for i < length (a multiple of 16; every
// row holds at least length values).
void mip_column_sums_wide(const double* const* rows, const double* weights, std::size_t taps,
                          std::size_t length, double* out);

// Values before the clamp of one row of `columns` texels from their vertical sums (4 per texel),
// as mip_resample.cpp's raw_texel gives them: weighted, colour is the premultiplied sum over the
// alpha sum rounded half up and clamped to [0, 65535] (0 for a sum of 0 or less), and the
// result is whether some texel's alpha sums to 0 or less (its colour is left to the plain
// pass); otherwise every value is its sum over one total of weights, and the result false.
// Alpha is its sum over one total of weights either way.
bool mip_raw_row_wide(const double* sums, std::size_t columns, bool weighted, double* raw);

// Rounds corrected values half up, clamped to [0, 65535] for colour and [0, 255] for alpha:
// `count` texels of 4 values from raw into rounded.
void mip_round_row_wide(const double* raw, std::size_t count, std::uint32_t* rounded);

}  // namespace bimg::detail
