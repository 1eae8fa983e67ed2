// Test helpers for the encoding pipeline: test pictures, block decoding with our BC7 decoder and
// with astc-encoder's own decompressor, an independent astc-encoder reference encode, and PSNR.
#pragma once

#include <astcenc.h>
#include <bc7/bc7.h>
#include <imaging_testing/payload_decode.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarnwick::tools::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::size_t blocks_across(std::uint32_t side) { return (side + 3) / 4; }

// A picture with smooth colour ramps, a little deterministic noise, and alpha that is 0 in the
// left third, a ramp in the middle third and 255 in the right third.
inline Bytes make_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    Bytes pixels(std::size_t{width} * height * 4);
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>((state >> 24) % 9) - 4;
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            const auto clamp = [](int v) {
                return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            };
            p[0] = clamp(static_cast<int>(x * 255 / (width > 1 ? width - 1 : 1)) + noise);
            p[1] = clamp(static_cast<int>(y * 255 / (height > 1 ? height - 1 : 1)) - noise);
            p[2] = clamp(static_cast<int>((x + y) * 4 % 256));
            const std::uint32_t third = x * 3 / width;
            p[3] = third == 0 ? 0 : (third == 1 ? clamp(static_cast<int>(x * 255 / width)) : 255);
        }
    }
    return pixels;
}

using bimg::testing::decode_bc7_payload;
using bimg::testing::decode_astc_payload;

// What astc-encoder gives for these pixels with the settings the tool promises: LDR profile,
// 4x4 blocks, the given quality, self-decompress-only flag, one thread. Empty on failure.
inline Bytes astcenc_reference(Bytes pixels, std::uint32_t width, std::uint32_t height,
                               float quality) {
    astcenc_config config{};
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, quality, ASTCENC_FLG_SELF_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS) {
        return {};
    }
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        return {};
    }
    Bytes blocks(16 * blocks_across(width) * blocks_across(height));
    void* slices[1] = {pixels.data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const astcenc_error status =
        astcenc_compress_image(context, &image, &identity, blocks.data(), blocks.size(), 0);
    astcenc_context_free(context);
    return status == ASTCENC_SUCCESS ? blocks : Bytes{};
}

// PSNR over all four channels; 99 for identical pictures.
inline double psnr_rgba(const Bytes& a, const Bytes& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0.0 || a.empty()) {
        return 99.0;
    }
    const double mse = sum / static_cast<double>(a.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tarnwick::tools::testing
