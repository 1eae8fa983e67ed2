#pragma once

#include <cstdint>

namespace bimg::detail {

// Renormalises a tangent-space normal given as 16-bit working values (0..65535 for -1..1; an
// 8-bit value t is t * 257) and stores it as 8-bit x, y, z at texel (alpha untouched). A vector
// that averaged out to nothing points straight out. The mip filter and the BC5 encoder share
// it, so a level's vectors are stored the same way whichever made them.
void store_normal(const std::uint32_t v[3], std::uint8_t* texel);

}  // namespace bimg::detail
