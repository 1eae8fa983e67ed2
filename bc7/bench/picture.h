#pragma once

// Whole-picture helpers shared by the BC7 benchmark and the picture tests: encoding a picture
// (through the library's own picture walk), PSNR with edge padding excluded, a block-stream hash.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bc7/bc7.h"

namespace tarnwick::bc7::picture {

struct Rgba8Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> texels;  // 4 bytes per texel, row by row
};

inline int blocks_x(const Rgba8Picture& pic) { return (pic.width + 3) / 4; }
inline int blocks_y(const Rgba8Picture& pic) { return (pic.height + 3) / 4; }

// Encodes the picture through the library's picture-level entry point; 16 bytes per block. Edge
// tiles fit their real texels only, unless `fit_padding` asks for the old way, in which the
// repeated edge texels are fitted too (the reference the edge-tile tests compare against).
inline std::vector<std::uint8_t> encode_picture(const Rgba8Picture& pic, bool fit_padding = false) {
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(blocks_x(pic)) * blocks_y(pic) * 16);
    if (!fit_padding) {
        encode_block_rows(pic.texels.data(), static_cast<std::uint32_t>(pic.width),
                          static_cast<std::uint32_t>(pic.height), 0,
                          static_cast<std::uint32_t>(blocks_y(pic)), blocks.data(), blocks.size());
        return blocks;
    }
    std::uint8_t tile[64];
    std::size_t offset = 0;
    for (int by = 0; by < blocks_y(pic); ++by) {
        for (int bx = 0; bx < blocks_x(pic); ++bx) {
            for (int y = 0; y < 4; ++y) {
                const int sy = by * 4 + y < pic.height ? by * 4 + y : pic.height - 1;
                for (int x = 0; x < 4; ++x) {
                    const int sx = bx * 4 + x < pic.width ? bx * 4 + x : pic.width - 1;
                    const std::uint8_t* src =
                        &pic.texels[4 * (static_cast<std::size_t>(sy) * pic.width + sx)];
                    for (int c = 0; c < 4; ++c) tile[4 * (x + 4 * y) + c] = src[c];
                }
            }
            encode_block(tile, &blocks[offset]);
            offset += 16;
        }
    }
    return blocks;
}

// Squared error per channel of the decoded blocks against the picture (padding excluded).
struct ErrorSums {
    double channel[4] = {};
    double texels = 0.0;
};

inline ErrorSums measure_error(const Rgba8Picture& pic, const std::vector<std::uint8_t>& blocks) {
    ErrorSums sums;
    std::uint8_t tile[64];
    std::size_t offset = 0;
    for (int by = 0; by < blocks_y(pic); ++by) {
        for (int bx = 0; bx < blocks_x(pic); ++bx) {
            decode_block(&blocks[offset], tile);
            offset += 16;
            for (int y = 0; y < 4 && by * 4 + y < pic.height; ++y) {
                for (int x = 0; x < 4 && bx * 4 + x < pic.width; ++x) {
                    const std::uint8_t* src =
                        &pic.texels[4 * (static_cast<std::size_t>(by * 4 + y) * pic.width + bx * 4 +
                                         x)];
                    for (int c = 0; c < 4; ++c) {
                        const double d = static_cast<double>(src[c]) - tile[4 * (x + 4 * y) + c];
                        sums.channel[c] += d * d;
                    }
                }
            }
        }
    }
    sums.texels = static_cast<double>(pic.width) * pic.height;
    return sums;
}

// PSNR in dB over the channels [first, first + count); 999 when exact.
inline double psnr(const ErrorSums& sums, int first, int count) {
    double total = 0.0;
    for (int c = first; c < first + count; ++c) total += sums.channel[c];
    if (total == 0.0) return 999.0;
    const double mse = total / (sums.texels * count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// FNV-1a (64-bit) of the block stream.
inline std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Generated pictures with alpha, the same on every run.
enum class Generated { gradient, cutout, flat };

inline Rgba8Picture generate_picture(Generated kind, int width, int height) {
    Rgba8Picture pic;
    pic.width = width;
    pic.height = height;
    pic.texels.resize(static_cast<std::size_t>(width) * height * 4);
    const double cx = width * 0.5, cy = height * 0.5;
    const double radius = (width < height ? width : height) * 0.4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* t = &pic.texels[4 * (static_cast<std::size_t>(y) * width + x)];
            const double u = static_cast<double>(x) / (width - 1);
            const double v = static_cast<double>(y) / (height - 1);
            double r, g, b, a;
            if (kind == Generated::gradient) {
                // Colour and alpha ramps running in different directions.
                r = 255.0 * u;
                g = 255.0 * v;
                b = 128.0 + 127.0 * std::sin(6.0 * (u + v));
                a = 255.0 * (0.5 + 0.5 * std::cos(5.0 * u - 3.0 * v));
            } else if (kind == Generated::cutout) {
                // A textured disc with a soft edge over full transparency.
                const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                const double edge = (radius - d) / 6.0;
                a = edge <= 0.0 ? 0.0 : (edge >= 1.0 ? 255.0 : 255.0 * edge);
                r = 128.0 + 100.0 * std::sin(x * 0.11) * std::cos(y * 0.07);
                g = 90.0 + 60.0 * std::sin((x + y) * 0.05);
                b = 60.0 + 50.0 * std::cos(x * 0.03 - y * 0.09);
                if (a == 0.0) r = g = b = 0.0;
            } else {
                // Large flat areas with a few hard edges, as in UI art.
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
    return pic;
}

}  // namespace tarnwick::bc7::picture
