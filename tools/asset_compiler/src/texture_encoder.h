#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick::tools {

enum class CompressFormat : std::uint8_t {
    BC7 = 0,
    ASTC4x4 = 1,
};

enum class EncodeQuality : std::uint8_t {
    Fastest = 0,
    Default = 1,
    Highest = 2,
};

// Largest width or height the encoders accept, and the BC7 texel-count bound.
constexpr std::uint32_t k_max_texture_dimension = 65532;
constexpr std::uint64_t k_max_bc7_texels = std::uint64_t{1} << 28;  // exclusive

// True when a picture of width x height can be encoded to format (both sides 1..65532; for BC7
// fewer than 2^28 texels).
bool fits_encoder_limits(std::uint32_t width, std::uint32_t height, CompressFormat format);

// Progress of one encoding: report(user, blocks done, all blocks) is called on the thread that
// encodes, between pieces of work, with the done count never decreasing. report may be null.
struct EncodeProgress {
    void (*report)(void* user, std::uint64_t done, std::uint64_t total) = nullptr;
    void* user = nullptr;
};

// Encodes width x height RGBA8 pixels (rows top to bottom, no gap) into the complete bytes of a
// KTX1 file holding one BC7 or ASTC 4x4 image. On true, output holds exactly the file. On false
// (null pixels, a zero side, a picture beyond the limits, an encoder failure) output is untouched.
// The encoders use every CPU this process may run on (fewer for small pictures); the bytes are
// the same however many they use.
bool encode_to_ktx(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                   CompressFormat format, EncodeQuality quality, std::vector<std::uint8_t>& output,
                   const EncodeProgress& progress = {});

}  // namespace tarnwick::tools
