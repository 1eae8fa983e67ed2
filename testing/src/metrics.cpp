#include "tarnwick_testing/metrics.h"

#include <cmath>
#include <limits>

namespace tarnwick::testkit {

ErrorSums measure_error(const std::uint8_t* reference, const std::uint8_t* test,
                        std::size_t texels) {
    ErrorSums sums;
    for (std::size_t i = 0; i < 4 * texels; ++i) {
        const double d = static_cast<double>(reference[i]) - static_cast<double>(test[i]);
        sums.channel[i % 4] += d * d;
    }
    sums.texels = static_cast<double>(texels);
    return sums;
}

double psnr(const ErrorSums& sums, int first, int count) {
    double total = 0.0;
    for (int c = first; c < first + count; ++c) {
        total += sums.channel[c];
    }
    if (total == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    const double mse = total / (sums.texels * count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double psnr_rgba(const Bytes& reference, const Bytes& test) {
    if (reference.size() != test.size() || reference.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return psnr(measure_error(reference.data(), test.data(), reference.size() / 4), 0, 4);
}

std::uint64_t fnv1a(const Bytes& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

Bytes premultiplied(const Bytes& rgba) {
    Bytes out(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            out[i + c] = static_cast<std::uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
        }
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

}  // namespace tarnwick::testkit
