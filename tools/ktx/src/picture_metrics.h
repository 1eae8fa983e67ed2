#pragma once

// Error measures between two RGBA8 pictures of the same size: per-channel squared error (for
// PSNR), the largest error, SSIM and the texels whose alpha left 255 or 0; and the difference
// picture. Never prints.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::ktx {

struct Comparison {
    double squared_error[4] = {};  // summed over every texel, per channel R, G, B, A
    std::uint64_t texels = 0;
    int largest_error = 0;  // the largest absolute difference of any judged channel of any texel
    int largest_channel = 0;
    std::uint32_t largest_x = 0;
    std::uint32_t largest_y = 0;
    double ssim_rgb = 1.0;  // mean SSIM of R, G and B over 8x8 windows at a step of 4 texels
    double ssim_alpha = 1.0;
    std::uint64_t opaque_texels = 0;       // alpha 255 in the reference
    std::uint64_t opaque_lost = 0;         // of those, alpha below 255 in the other
    std::uint64_t transparent_texels = 0;  // alpha 0 in the reference
    std::uint64_t transparent_lost = 0;    // of those, alpha above 0 in the other

    double ssim[4] = {1.0, 1.0, 1.0, 1.0};  // mean SSIM of each channel R, G, B, A
};

// Compares test against reference, both width x height x 4 bytes, top row first. The largest
// error is looked for in the first `channels` channels only (1 to 4: those a format stores,
// from R on); the other figures cover every channel.
Comparison compare_pictures(const std::uint8_t* reference, const std::uint8_t* test,
                            std::uint32_t width, std::uint32_t height, int channels = 4);

// PSNR in dB over the channels [first, first + count) (peak 255, mean over channels and
// texels); infinity when they are equal.
double psnr(const Comparison& comparison, int first, int count);

// The factor that makes the largest error visible: 255 / largest error, at least 1.
int difference_scale(const Comparison& comparison);

// The difference picture: each texel grey at the largest of its errors in the first `channels`
// channels times scale (clamped to 255), alpha 255. Equal pictures give black (RGB all zero).
std::vector<std::uint8_t> difference_picture(const std::uint8_t* reference,
                                             const std::uint8_t* test, std::uint32_t width,
                                             std::uint32_t height, int scale, int channels = 4);

}  // namespace tarnwick::ktx
