#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tarnwick_testing/picture.h"

namespace tarnwick::testkit {
namespace {

// Gradient, Cutout and Flat, computed in floating point and rounded once.
void smooth_kinds(Generated kind, int width, int height, Bytes& texels) {
    const double cx = width * 0.5, cy = height * 0.5;
    const double radius = (width < height ? width : height) * 0.4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* t = &texels[4 * (static_cast<std::size_t>(y) * width + x)];
            const double u = static_cast<double>(x) / (width - 1);
            const double v = static_cast<double>(y) / (height - 1);
            double r, g, b, a;
            if (kind == Generated::Gradient) {
                r = 255.0 * u;
                g = 255.0 * v;
                b = 128.0 + 127.0 * std::sin(6.0 * (u + v));
                a = 255.0 * (0.5 + 0.5 * std::cos(5.0 * u - 3.0 * v));
            } else if (kind == Generated::Cutout) {
                const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                const double edge = (radius - d) / 6.0;
                a = edge <= 0.0 ? 0.0 : (edge >= 1.0 ? 255.0 : 255.0 * edge);
                r = 128.0 + 100.0 * std::sin(x * 0.11) * std::cos(y * 0.07);
                g = 90.0 + 60.0 * std::sin((x + y) * 0.05);
                b = 60.0 + 50.0 * std::cos(x * 0.03 - y * 0.09);
                if (a == 0.0) r = g = b = 0.0;
            } else {
                const int cell = ((x / 64) + (y / 48)) % 3;
                r = cell == 0 ? 200.0 : (cell == 1 ? 30.0 : 90.0);
                g = cell == 0 ? 40.0 : (cell == 1 ? 160.0 : 90.0);
                b = cell == 2 ? 250.0 : 20.0;
                a = cell == 1 ? 128.0 : 255.0;
            }
            const double values[4] = {r, g, b, a};
            for (int c = 0; c < 4; ++c) {
                const double clamped =
                    values[c] < 0.0 ? 0.0 : (values[c] > 255.0 ? 255.0 : values[c]);
                t[c] = static_cast<std::uint8_t>(clamped + 0.5);
            }
        }
    }
}

void noisy_ramps(std::uint32_t width, std::uint32_t seed, Bytes& pixels) {
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const std::size_t x = (i / 4) % width;
        const std::size_t y = (i / 4) / width;
        state = state * 1664525u + 1013904223u;
        pixels[i] = static_cast<std::uint8_t>(x * 29 + (state >> 28));
        pixels[i + 1] = static_cast<std::uint8_t>(y * 37 + ((state >> 20) & 7));
        pixels[i + 2] = static_cast<std::uint8_t>((x + y) * 11);
        pixels[i + 3] = static_cast<std::uint8_t>(255 - x * 13 - y * 5);
    }
}

void alpha_thirds(std::uint32_t width, std::uint32_t height, std::uint32_t seed, Bytes& pixels) {
    std::uint32_t state = seed;
    const auto clamp = [](int v) {
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>((state >> 24) % 9) - 4;
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            p[0] = clamp(static_cast<int>(x * 255 / (width > 1 ? width - 1 : 1)) + noise);
            p[1] = clamp(static_cast<int>(y * 255 / (height > 1 ? height - 1 : 1)) - noise);
            p[2] = clamp(static_cast<int>((x + y) * 4 % 256));
            const std::uint32_t third = x * 3 / width;
            p[3] = third == 0 ? 0 : (third == 1 ? clamp(static_cast<int>(x * 255 / width)) : 255);
        }
    }
}

// Opaque spots with hard edges on full transparency, added until they cover 30 % of the
// texels: a decal or a sheet of leaves, where most of every level's footprint is a hole's edge.
void sparse_cutout(std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                   Bytes& pixels) {
    std::uint32_t state = seed * 2654435761u + 12345u;
    const auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    const std::uint64_t total = std::uint64_t{width} * height;
    std::uint64_t covered = 0;
    const std::uint32_t largest = (width < height ? width : height) / 32 + 2;
    while (covered * 10 < total * 3) {
        const auto cx = static_cast<std::int64_t>(next(width));
        const auto cy = static_cast<std::int64_t>(next(height));
        const auto r = static_cast<std::int64_t>(1 + next(largest));
        const std::uint8_t colour[3] = {static_cast<std::uint8_t>(40 + next(200)),
                                        static_cast<std::uint8_t>(40 + next(200)),
                                        static_cast<std::uint8_t>(20 + next(120))};
        for (std::int64_t y = cy - r; y <= cy + r; ++y) {
            for (std::int64_t x = cx - r; x <= cx + r; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height ||
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) {
                    continue;
                }
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                if (p[3] == 0) {
                    ++covered;
                }
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
                p[3] = static_cast<std::uint8_t>(255 - next(12));
            }
        }
    }
}

}  // namespace

Picture generate_picture(Generated kind, std::uint32_t width, std::uint32_t height,
                         std::uint32_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.texels.resize(std::size_t{width} * height * 4);
    if (kind == Generated::NoisyRamps) {
        noisy_ramps(width, seed, picture.texels);
    } else if (kind == Generated::AlphaThirds) {
        alpha_thirds(width, height, seed, picture.texels);
    } else if (kind == Generated::SparseCutout) {
        sparse_cutout(width, height, seed, picture.texels);
    } else {
        smooth_kinds(kind, static_cast<int>(width), static_cast<int>(height), picture.texels);
    }
    return picture;
}

}  // namespace tarnwick::testkit
