#pragma once

// Whole block payloads in the KTX 1 grid order (block rows top first, left to right): BC7
// through our own encoder and decoder, ASTC through astc-encoder, independently of the imaging
// layer that the tests check (BCn: bcn_payload.h).

#include <cstddef>
#include <cstdint>

#include "tarnwick_testing/picture.h"

namespace tarnwick::testkit {

// Encodes the picture through bc7's picture walk (encode_block_rows); 16 bytes per block. Edge
// tiles fit their real texels only, unless fit_padding asks for the old way, in which the
// repeated edge texels are fitted too (the reference the edge-tile tests compare against).
Bytes encode_bc7_picture(const Picture& picture, bool fit_padding = false);

// Decodes a BC7 payload of width x height texels into RGBA8 pixels; texels of edge blocks that
// lie outside the picture are dropped.
Bytes decode_bc7_payload(const std::uint8_t* payload, std::uint32_t width, std::uint32_t height);

// Decodes an ASTC 4x4 LDR payload into width x height RGBA8 pixels. The context decompresses
// only, so it reads any valid block; decoding to an image of whole blocks (sides a multiple of
// 4) shows the edge texels too. Empty on failure.
Bytes decode_astc_payload(const std::uint8_t* payload, std::size_t payload_size,
                          std::uint32_t width, std::uint32_t height);

// As above for ASTC blocks of block_width x block_height texels (4x4 to 12x12); srgb decodes
// with the sRGB profile.
Bytes decode_astc_payload(const std::uint8_t* payload, std::size_t payload_size,
                          std::uint32_t width, std::uint32_t height, std::uint32_t block_width,
                          std::uint32_t block_height, bool srgb = false);

// What astc-encoder gives for these pixels with the settings the tool promises: LDR profile,
// 4x4 blocks (or those given), the given quality, self-decompress-only flag, one thread, the
// whole picture in one call. Empty on failure.
Bytes astcenc_reference(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
                        float quality, std::uint32_t block_width = 4,
                        std::uint32_t block_height = 4);

}  // namespace tarnwick::testkit
