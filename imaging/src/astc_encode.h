#pragma once

#include <bimg/bimg.h>
#include <bimg/encode.h>
#include <bx/error.h>

#include <cstddef>
#include <cstdint>

#include "encode_level.h"

namespace bimg::detail {

// astc-encoder quality for a kit quality: Fastest 10, Highest 98, anything else 60. Each is a
// point of the encoder's preset table (fast, thorough, medium), so no presets are blended.
float astc_quality(Quality::Enum quality);

// Encodes width x height RGBA8 texels (read in place, never copied) into ASTC 4x4 LDR blocks
// at dst, which holds dst_size bytes (16 per block). One encoder context for the picture, made
// for the workers options asks for, each compressing with its own thread index; freed on every
// path. Failures record k_error_code with the step's message (a failure in any worker is the
// one compress failure); astc-encoder's own code stays here.
bool astc_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                       std::uint32_t width, std::uint32_t height, float quality,
                       const EncodeOptions& options, bx::Error& err);

// As astc_encode_rgba8 for every level, with one context for them all (astc-encoder's sRGB
// profile when srgb, else its LDR profile). Progress counts the blocks of all levels. Each
// level's blocks are those of a one-level encode of that image with the same profile.
bool astc_encode_levels(const LevelSpan* levels, std::uint32_t count, float quality, bool srgb,
                        const EncodeOptions& options, bx::Error& err);

}  // namespace bimg::detail
