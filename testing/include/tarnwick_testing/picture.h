#pragma once

// RGBA8 pictures for tests and benchmarks: read from a file through the tool's own stb decoder
// (tarnwick_stb_image), or generated, the same on every run.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::testkit {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes texels;  // 4 bytes per texel (R, G, B, A), row by row, top row first
};

// 4x4 blocks across a side of this many texels.
inline std::uint32_t blocks_across(std::uint32_t side) { return (side + 3) / 4; }

// Reads any picture the stb decoder reads, expanded to RGBA8. False on failure, with the
// decoder's reason in *reason when asked; picture is then left empty.
bool load_picture(const std::string& path, Picture& picture, std::string* reason = nullptr);

// The generated kinds:
// - Gradient: colour and alpha ramps running in different directions;
// - Cutout: a textured disc with a soft edge over full transparency;
// - Flat: large flat areas with a few hard edges, as in UI art;
// - NoisyRamps: colour ramps with noise and an alpha ramp, every texel unlike its neighbours,
//   so that a misplaced texel changes the blocks;
// - AlphaThirds: smooth colour ramps with a little noise, alpha 0 in the left third, a ramp in
//   the middle third and 255 in the right third.
// - SparseCutout: hard-edged opaque spots (alpha 244 to 255, one colour each) over full
//   transparency (black), 70 % of the texels transparent, like a decal.
// The seed changes the noise of NoisyRamps and AlphaThirds and the spots of SparseCutout only.
enum class Generated { Gradient, Cutout, Flat, NoisyRamps, AlphaThirds, SparseCutout };

Picture generate_picture(Generated kind, std::uint32_t width, std::uint32_t height,
                         std::uint32_t seed = 1);

}  // namespace tarnwick::testkit
