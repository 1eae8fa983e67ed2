#include "mips/normal_vector.h"

#include <cmath>

namespace bimg::detail {

void store_normal(const std::uint32_t v[3], std::uint8_t* texel) {
    double n[3];
    for (int c = 0; c < 3; ++c) {
        n[c] = static_cast<double>(v[c]) / 65535.0 * 2.0 - 1.0;
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length < 1e-6) {
        n[0] = 0.0;
        n[1] = 0.0;
        n[2] = 1.0;
    } else {
        for (double& c : n) {
            c /= length;
        }
    }
    for (int c = 0; c < 3; ++c) {
        const double stored = std::floor((n[c] * 0.5 + 0.5) * 255.0 + 0.5);
        texel[c] = static_cast<std::uint8_t>(stored < 0.0 ? 0.0 : (stored > 255.0 ? 255.0 : stored));
    }
}

}  // namespace bimg::detail
