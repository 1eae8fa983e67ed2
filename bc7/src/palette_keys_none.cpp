// Builds without the AVX2 kernel (the scalar preset, processors other than x86-64): the
// palette search always takes simd4.h's lanes.
#include <cstdlib>

#include "palette_keys_wide.h"

namespace tarnwick::bc7 {

bool wide_palette_keys_ready() { return false; }

std::int64_t palette_keys8(bool, const std::int16_t*, const std::int16_t*, int,
                           const std::int16_t (*)[8], int, const int[4], const int[4],
                           std::int64_t, std::int32_t[16]) {
    std::abort();  // never called: wide_palette_keys_ready() is false
}

}  // namespace tarnwick::bc7
