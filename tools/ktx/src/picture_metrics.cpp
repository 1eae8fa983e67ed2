#include "picture_metrics.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarnwick::ktx {

namespace {

constexpr int k_window = 8;
constexpr int k_step = 4;
// The usual SSIM stabilisers, (0.01 L)^2 and (0.03 L)^2 for L = 255.
constexpr double k_c1 = (0.01 * 255.0) * (0.01 * 255.0);
constexpr double k_c2 = (0.03 * 255.0) * (0.03 * 255.0);

// SSIM of one channel over one window of w x h texels at (x0, y0).
double window_ssim(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width,
                   std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
                   int channel) {
    double sum_a = 0.0, sum_b = 0.0, sum_aa = 0.0, sum_bb = 0.0, sum_ab = 0.0;
    for (std::uint32_t y = y0; y < y0 + h; ++y) {
        for (std::uint32_t x = x0; x < x0 + w; ++x) {
            const std::size_t i =
                (std::size_t{y} * width + x) * 4 + static_cast<std::size_t>(channel);
            const double va = a[i];
            const double vb = b[i];
            sum_a += va;
            sum_b += vb;
            sum_aa += va * va;
            sum_bb += vb * vb;
            sum_ab += va * vb;
        }
    }
    const double n = static_cast<double>(w) * h;
    const double mean_a = sum_a / n;
    const double mean_b = sum_b / n;
    const double var_a = sum_aa / n - mean_a * mean_a;
    const double var_b = sum_bb / n - mean_b * mean_b;
    const double cov = sum_ab / n - mean_a * mean_b;
    return ((2.0 * mean_a * mean_b + k_c1) * (2.0 * cov + k_c2)) /
           ((mean_a * mean_a + mean_b * mean_b + k_c1) * (var_a + var_b + k_c2));
}

void measure_ssim(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width,
                  std::uint32_t height, Comparison& result) {
    const std::uint32_t w = width < k_window ? width : k_window;
    const std::uint32_t h = height < k_window ? height : k_window;
    double sums[4] = {};
    double windows = 0.0;
    for (std::uint32_t y = 0; y + h <= height; y += k_step) {
        for (std::uint32_t x = 0; x + w <= width; x += k_step) {
            for (int c = 0; c < 4; ++c) {
                sums[c] += window_ssim(a, b, width, x, y, w, h, c);
            }
            windows += 1.0;
        }
    }
    result.ssim_rgb = (sums[0] + sums[1] + sums[2]) / (3.0 * windows);
    result.ssim_alpha = sums[3] / windows;
    for (int c = 0; c < 4; ++c) {
        result.ssim[c] = sums[c] / windows;
    }
}

}  // namespace

Comparison compare_pictures(const std::uint8_t* reference, const std::uint8_t* test,
                            std::uint32_t width, std::uint32_t height, int channels) {
    Comparison result;
    result.texels = std::uint64_t{width} * height;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = (std::size_t{y} * width + x) * 4;
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(int{reference[i + c]} - int{test[i + c]});
                result.squared_error[c] += static_cast<double>(d) * d;
                if (c < channels && d > result.largest_error) {
                    result.largest_error = d;
                    result.largest_channel = c;
                    result.largest_x = x;
                    result.largest_y = y;
                }
            }
            if (reference[i + 3] == 255) {
                ++result.opaque_texels;
                result.opaque_lost += test[i + 3] != 255 ? 1 : 0;
            } else if (reference[i + 3] == 0) {
                ++result.transparent_texels;
                result.transparent_lost += test[i + 3] != 0 ? 1 : 0;
            }
        }
    }
    if (result.texels != 0) {
        measure_ssim(reference, test, width, height, result);
    }
    return result;
}

double psnr(const Comparison& comparison, int first, int count) {
    double total = 0.0;
    for (int c = first; c < first + count; ++c) {
        total += comparison.squared_error[c];
    }
    if (total == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    const double mse = total / (static_cast<double>(comparison.texels) * count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

int difference_scale(const Comparison& comparison) {
    return comparison.largest_error == 0 ? 1 : 255 / comparison.largest_error;
}

std::vector<std::uint8_t> difference_picture(const std::uint8_t* reference,
                                             const std::uint8_t* test, std::uint32_t width,
                                             std::uint32_t height, int scale, int channels) {
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        int largest = 0;
        for (int c = 0; c < channels; ++c) {
            const int d = std::abs(int{reference[i + c]} - int{test[i + c]});
            largest = d > largest ? d : largest;
        }
        const int shown = largest * scale > 255 ? 255 : largest * scale;
        picture[i] = picture[i + 1] = picture[i + 2] = static_cast<std::uint8_t>(shown);
        picture[i + 3] = 255;
    }
    return picture;
}

}  // namespace tarnwick::ktx
