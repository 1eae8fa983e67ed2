#pragma once

#include <cstdint>

#include "search_settings.h"

namespace tarnwick::bcn {

// Encodes one channel of 16 values into an 8-byte BC4 block, fitting only the values whose bit
// is set in `real` (at least one). Values all alike give an exact block.
void encode_channel(const std::uint8_t values[16], std::uint16_t real,
                    const SearchSettings& settings, std::uint8_t block[8]);

}  // namespace tarnwick::bcn
