#pragma once

#include <bimg/mips.h>

#include <cstdint>
#include <vector>

namespace bimg::detail {

// Filter weights are integers summing to exactly 1 << k_mip_weight_bits per output texel, so
// that a flat picture (an opaque alpha above all) comes out exactly flat.
constexpr int k_mip_weight_bits = 14;
constexpr std::int32_t k_mip_weight_one = std::int32_t{1} << k_mip_weight_bits;

struct AxisTap {
    std::uint32_t index;  // source texel, edge rule applied
    std::int32_t weight;  // may be negative (the sinc filters' lobes)
};

// The taps of every output texel along one axis: those of output i are
// taps[first[i], first[i + 1]), each source index at most once.
struct AxisTaps {
    std::vector<std::uint32_t> first;
    std::vector<AxisTap> taps;
    std::uint32_t max_taps = 0;  // most taps of any output texel
};

// Weights of a reduction of `in` texels to `out` texels along one axis (1 <= out <= in): output
// texel i is centred at (i + 0.5) * in / out source texels, and the kernel is scaled to the
// output's texel spacing. out == in keeps every texel as it is. Taps past an edge are folded
// onto the texels the edge rule names. Weights are evaluated in double precision with +, -, *, /
// and sqrt only (no libm calls), so they are the same on every machine.
void build_axis_taps(std::uint32_t in, std::uint32_t out, MipFilter::Enum filter,
                     MipEdge::Enum edge, AxisTaps& result);

// The kernels themselves, at distance d in output texels (for tests).
double mip_kernel(MipFilter::Enum filter, double d);
double mip_kernel_radius(MipFilter::Enum filter);

}  // namespace bimg::detail
