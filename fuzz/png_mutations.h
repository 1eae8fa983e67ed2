#pragma once

// Mutations of PNG files for the fuzz targets that read them: libFuzzer's byte mutations seldom
// move a chunk boundary or touch the zlib stream's check value as a whole, and both are where
// an inflate that reads across chunks goes wrong.

#include <cstddef>
#include <cstdint>

namespace tarnwick::fuzz {

// One mutation of the PNG in data[0, size) in place (at most max_size bytes): a quarter of the
// time the zlib stream is re-split into IDAT chunks at positions drawn from seed (1-byte and
// empty chunks among them, CRCs right), a quarter of the time its Adler-32 is cut short,
// altered or followed by more bytes, otherwise (and when data holds no IDAT) libFuzzer's own
// mutation. Returns the new size.
std::size_t mutate_png(std::uint8_t* data, std::size_t size, std::size_t max_size,
                       unsigned int seed);

}  // namespace tarnwick::fuzz
