#pragma once

// Whole BC1/BC3/BC4/BC5 payloads in the KTX 1 grid order (block rows top first, left to
// right) through the bcn library's picture walk and decoders.

#include <bcn/bcn.h>

#include <cstdint>

#include "tarnwick_testing/picture.h"

namespace tarnwick::testkit {

// Encodes the picture through bcn::encode_block_rows, all rows at once.
Bytes encode_bcn_picture(const Picture& picture, bcn::BlockFormat format,
                         const bcn::BlockOptions& options);

// Decodes a payload of width x height texels into RGBA8 pixels (BC4 as (r, 0, 0, 255), BC5 as
// (r, g, 0, 255)); texels of edge blocks outside the picture are dropped. Empty when the payload
// is too short.
Bytes decode_bcn_payload(bcn::BlockFormat format, bcn::Bc1Alpha alpha,
                         const std::uint8_t* payload, std::size_t payload_size,
                         std::uint32_t width, std::uint32_t height);

}  // namespace tarnwick::testkit
