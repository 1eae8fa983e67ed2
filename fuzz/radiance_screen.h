#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::fuzz {

// True when the stb decoder (version 2.27) would never return on this Radiance HDR file: when
// the data ends inside a run-length scanline, every further read gives 0, a literal run of
// length 0 moves nothing, and the decoder reads it again forever. The tool's decode watchdog
// ends such a run; a fuzz target cannot, so it skips these inputs. width and
// height are those the decoder's header query reported; the walk reads at most what the decoder
// would and never past data + size.
bool radiance_decode_never_ends(const std::uint8_t* data, std::size_t size, int width, int height);

// True when data starts with one of the two signatures the decoder accepts for Radiance HDR.
bool is_radiance_file(const std::uint8_t* data, std::size_t size);

}  // namespace tarnwick::fuzz
