// Deterministic RGBA8 test pictures for the imaging tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bimg::testing {

// Colour ramps with noise and an alpha ramp; every texel differs from its neighbours, so a
// misplaced texel changes the blocks.
inline std::vector<std::uint8_t> make_picture(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t seed = 1) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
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
    return pixels;
}

}  // namespace bimg::testing
