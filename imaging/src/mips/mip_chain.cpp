#include <bimg/mips.h>

#include <cstddef>
#include <cstdint>

#include "container/format_table.h"
#include "mips/mip_coverage.h"
#include "mips/mip_resample.h"

namespace bimg {
namespace {

bool cutoff_applies(double cutoff) { return cutoff > 0.0 && cutoff < 1.0; }

bool fail(bx::Error* err) {
    bx::Error local_err;
    (err != nullptr ? *err : local_err).setError(k_error_code, "Unsupported mip chain!");
    return false;
}

}  // namespace

std::uint32_t imageMipCount(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    std::uint32_t levels = 1;
    for (std::uint32_t largest = width > height ? width : height; largest > 1; largest >>= 1) {
        ++levels;
    }
    return levels;
}

std::uint32_t imageMipSide(std::uint32_t side, std::uint32_t level) {
    return detail::mip_side(side, level);
}

std::uint64_t imageMipChainBytes(std::uint32_t width, std::uint32_t height,
                                 std::uint32_t numLevels) {
    std::uint64_t bytes = 0;
    for (std::uint32_t level = 1; level < numLevels; ++level) {
        bytes += std::uint64_t{imageMipSide(width, level)} * imageMipSide(height, level) * 4;
    }
    return bytes;
}

bool imageMipChain(const void* src, std::uint32_t width, std::uint32_t height,
                   std::uint32_t numLevels, void* dst, const MipOptions& options,
                   bx::Error* err) {
    if (src == nullptr || numLevels == 0 || numLevels > imageMipCount(width, height) ||
        (numLevels > 1 && dst == nullptr)) {
        return fail(err);
    }
    // Level 0's share of texels that pass the alpha test is the one every level keeps.
    const bool keep_coverage = cutoff_applies(options.alphaCutoff);
    const std::uint32_t threshold =
        keep_coverage ? detail::alpha_test_threshold(options.alphaCutoff) : 0;
    const std::uint64_t top_texels = std::uint64_t{width} * height;
    const std::uint64_t top_count =
        keep_coverage
            ? detail::count_alpha_at_least(static_cast<const std::uint8_t*>(src), top_texels,
                                           threshold)
            : 0;

    // Each level from the one above: a 2:1 kernel of fixed width per level, so the whole chain
    // costs about a third of one pass over level 0.
    const auto* above = static_cast<const std::uint8_t*>(src);
    std::uint32_t above_width = width;
    std::uint32_t above_height = height;
    auto* out = static_cast<std::uint8_t*>(dst);
    for (std::uint32_t level = 1; level < numLevels; ++level) {
        const std::uint32_t w = imageMipSide(width, level);
        const std::uint32_t h = imageMipSide(height, level);
        detail::mip_resample(above, above_width, above_height, out, w, h, options);
        if (keep_coverage) {
            const std::uint64_t texels = std::uint64_t{w} * h;
            // top_count * texels < 2^62 for every side up to 65535: no overflow.
            const std::uint64_t target = (top_count * texels * 2 + top_texels) / (top_texels * 2);
            detail::keep_alpha_coverage(out, texels, threshold, target);
        }
        above = out;
        above_width = w;
        above_height = h;
        out += std::size_t{w} * h * 4;
    }
    return true;
}

bool imageResize(const void* src, std::uint32_t srcWidth, std::uint32_t srcHeight, void* dst,
                 std::uint32_t dstWidth, std::uint32_t dstHeight, const MipOptions& options,
                 bx::Error* err) {
    if (src == nullptr || dst == nullptr || srcWidth == 0 || srcHeight == 0 || dstWidth == 0 ||
        dstHeight == 0 || dstWidth > srcWidth || dstHeight > srcHeight) {
        return fail(err);
    }
    detail::mip_resample(static_cast<const std::uint8_t*>(src), srcWidth, srcHeight,
                         static_cast<std::uint8_t*>(dst), dstWidth, dstHeight, options);
    return true;
}

std::uint64_t imageAlphaCoverage(const void* rgba, std::uint32_t width, std::uint32_t height,
                                 double cutoff) {
    if (rgba == nullptr || !cutoff_applies(cutoff)) {
        return 0;
    }
    return detail::count_alpha_at_least(static_cast<const std::uint8_t*>(rgba),
                                        std::uint64_t{width} * height,
                                        detail::alpha_test_threshold(cutoff));
}

}  // namespace bimg
