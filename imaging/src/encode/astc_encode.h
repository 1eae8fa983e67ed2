#pragma once

#include <bimg/bimg.h>
#include <bimg/encode.h>
#include <bx/error.h>

#include <cstddef>
#include <cstdint>

#include "encode/encode_level.h"

namespace bimg::detail {

// astc-encoder quality for a kit quality: Fastest 10, Highest 98, anything else 60. Each is a
// point of the encoder's preset table (fast, thorough, medium), so no presets are blended.
float astc_quality(Quality::Enum quality);

// Bands of the encode. Each band is one astc-encoder call on every worker, and each band end
// costs a wait for the band's last blocks plus the workers' wake-up, so bands are few: the first
// is 1/k_astc_first_band_parts of the first level, and each later one is sized from the rate
// measured so far to take about k_astc_band_seconds, so that a long encode still reports
// progress that often. Bands change only where the work is cut, never a block.
constexpr std::uint32_t k_astc_first_band_parts = 32;
constexpr double k_astc_band_seconds = 0.5;

// astc-encoder hands its workers the blocks of one call k_astc_task_blocks at a time, so a band
// of fewer than that many blocks per worker leaves workers idle while a few do all of it: the
// first band of a small picture (a 256 x 256 one at 8x8 has 32 blocks a row, two tasks) would
// take one task's whole time on two workers. The first band is therefore also at least the
// whole rows that give each worker one task, when there are that many. And a band end costs a
// round of tasks begun cold, which a short encode notices (6 ms of 50 at 256 x 256, 8x8, 15
// workers) and a long one does not: a first level of no more than k_astc_one_band_rounds tasks
// per worker, short at any block size and preset, is one band.
constexpr std::uint32_t k_astc_task_blocks = 16;
constexpr std::uint32_t k_astc_one_band_rounds = 8;

// Block rows of the next band of a level with rows_left of its level_rows block rows still to
// do, across blocks per row, after blocks_done blocks in elapsed_seconds (blocks_done 0: the
// first band, sized for `workers` workers). At least 1 and at most rows_left (0 when rows_left
// is 0); a remainder under half the band is taken into it.
std::uint32_t astc_band_rows(std::uint32_t rows_left, std::uint32_t across,
                             std::uint32_t level_rows, std::uint64_t blocks_done,
                             double elapsed_seconds, std::uint32_t workers);

// The band planned (astc_band_rows) when the level's rows are still arriving and only
// rows_ready_ahead block rows from the band's start are complete: cut down to those, so that the
// workers start on rows already there rather than wait for all of a long band, but never below
// the first band's size (1/k_astc_first_band_parts of level_rows), so that slow rows do not turn
// into many short bands. The remainder rule is astc_band_rows's. Never more than planned or
// rows_left.
std::uint32_t astc_band_rows_arriving(std::uint32_t planned, std::uint32_t rows_left,
                                      std::uint32_t level_rows, std::uint32_t rows_ready_ahead);

// Encodes width x height RGBA8 texels (read in place, never copied) into ASTC 4x4 LDR blocks
// at dst, which holds dst_size bytes (16 per block). One encoder context for the picture, made
// for the workers options asks for, each compressing with its own thread index; freed on every
// path. Failures record k_error_code with the step's message (a failure in any worker is the
// one compress failure); astc-encoder's own code stays here.
bool astc_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                       std::uint32_t width, std::uint32_t height, float quality,
                       const EncodeOptions& options, bx::Error& err);

// The 2D block size of an ASTC encode: 4x4 up to 12x12 texels, 16 bytes a block.
struct AstcBlockSize {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
};

// As astc_encode_rgba8 for every level, with one context for them all (astc-encoder's sRGB
// profile when srgb, else its LDR profile) and blocks of `block` texels (dst_size then holds
// 16 bytes per block of that size). Progress counts the blocks of all levels. Each level's
// blocks are those of a one-level encode of that image with the same profile and block size.
bool astc_encode_levels(const LevelSpan* levels, std::uint32_t count, float quality, bool srgb,
                        const EncodeOptions& options, bx::Error& err,
                        AstcBlockSize block = AstcBlockSize{});

}  // namespace bimg::detail
