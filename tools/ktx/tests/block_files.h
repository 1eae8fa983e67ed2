#pragma once

// Test-side KTX 1 files of every block format the inspector decodes, independent of the
// compiler: payloads encoded with our BCn encoders or astc-encoder, decoded the same way for
// reference, and wrapped with a full mip chain (levels from a 2x2 box filter).

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick_testing/picture.h"

namespace tarnwick::ktx::ktx_testkit {

using testkit::Bytes;
using testkit::Picture;

// One block format as a KTX 1 file names it.
struct BlockFormat {
    std::string label;   // "BC1 RGB", "ASTC 6x6 sRGB", ...
    std::uint32_t code;  // glInternalFormat
    std::uint32_t base;  // glBaseInternalFormat
    std::uint32_t block_width;
    std::uint32_t block_height;
    std::uint32_t block_bytes;
    int channels;  // stored, from R on: 1 (BC4), 2 (BC5), 3 (BC1 RGB) or 4
};

// Every BCn form (BC1 RGB and RGBA, BC3, with sRGB; BC4; BC5) and every 2D ASTC block size,
// linear and sRGB.
std::vector<BlockFormat> block_formats();

bool is_astc_code(std::uint32_t code);

// The payload of one image of width x height: block rows top first. BCn through our encoders at
// their default effort (BC1 RGBA with texels below alpha 128 transparent), ASTC through
// astc-encoder at its fastest preset. Empty on failure.
Bytes encode_payload(const BlockFormat& format, const Picture& picture);

// A payload of width x height decoded to RGBA8 without the inspector: BCn by our decoders
// block by block, ASTC by astc-encoder's decompressor. Empty on failure.
Bytes decode_payload(const BlockFormat& format, const Bytes& payload, std::uint32_t width,
                     std::uint32_t height);

// The picture at half size (at least 1 x 1), each texel the rounded mean of up to 2x2.
Picture half_size(const Picture& picture);

// The picture and its levels down to 1 x 1 (levels: how many, 0 for the whole chain).
std::vector<Picture> mip_chain(const Picture& picture, std::uint32_t levels = 0);

// The picture as an RGBA8 PNG file's bytes.
std::string rgba_png(const Picture& picture);

// A little-endian KTX 1 file of a 2D texture with one payload per mip level.
std::string ktx_levels(const BlockFormat& format, std::uint32_t width, std::uint32_t height,
                       const std::vector<Bytes>& payloads);

}  // namespace tarnwick::ktx::ktx_testkit
