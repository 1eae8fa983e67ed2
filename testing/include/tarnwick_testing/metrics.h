#pragma once

// Error measures for tests and benchmarks: PSNR with one convention (positive infinity when the
// pictures are equal; callers print that as they need) and the block-stream hash.

#include <cstddef>
#include <cstdint>

#include "tarnwick_testing/picture.h"

namespace tarnwick::testkit {

// Squared error summed per channel (R, G, B, A) over texels.
struct ErrorSums {
    double channel[4] = {};
    double texels = 0.0;
};

// The error of test against reference, both texels x 4 bytes.
ErrorSums measure_error(const std::uint8_t* reference, const std::uint8_t* test,
                        std::size_t texels);

// PSNR in dB (peak 255, mean over the channels [first, first + count) and the texels);
// positive infinity when exact.
double psnr(const ErrorSums& sums, int first, int count);

// PSNR over all four channels of two RGBA8 pictures of the same size; positive infinity when
// they are equal, NaN when their sizes differ or they are empty.
double psnr_rgba(const Bytes& reference, const Bytes& test);

// Colour times alpha (rounded), and alpha, of an RGBA8 picture: what a blend shows, so that the
// colour of transparent texels, which nobody sees, does not count in a PSNR.
Bytes premultiplied(const Bytes& rgba);

// FNV-1a (64-bit) of a block stream.
std::uint64_t fnv1a(const Bytes& bytes);

}  // namespace tarnwick::testkit
