// Builds without the AVX2 kernels (processors other than x86-64): mip_wide_sums_ready() is
// false there, and these are never called.
#include <cstdlib>

#include "mips/mip_sums.h"

namespace bimg::detail {

void mip_row_sums_wide(const double*, const std::uint32_t*, std::uint32_t, const std::uint32_t*,
                       std::uint32_t, const double*, const SharedTaps&, double*) {
    std::abort();
}

void mip_convert_row_wide(const std::uint8_t*, const std::uint32_t*, std::uint32_t, bool,
                          const double*, double*) {
    std::abort();
}

void mip_column_sums_wide(const double* const*, const double*, std::size_t, std::size_t, double*) {
    std::abort();
}

bool mip_raw_row_wide(const double*, std::size_t, bool, double*) { std::abort(); }

void mip_round_row_wide(const double*, std::size_t, std::uint32_t*) { std::abort(); }

}  // namespace bimg::detail
