#pragma once

#include <bx/error.h>
#include <bx/readerwriter.h>

#include <cstdint>

namespace bimg {

// Texture formats the layer knows: the block formats it writes and the 8-bit RGBA pixels it
// reads. The values are the kit's format codes.
struct TextureFormat {
    enum Enum {
        BC1 = 0,       // S3TC DXT1: RGB with an optional 1-bit alpha, 8 bytes per 4x4 block
        BC3 = 2,       // S3TC DXT5: RGB as BC1 plus a BC4 alpha block, 16 bytes per 4x4 block
        BC4 = 3,       // RGTC1: one channel (red), 8 bytes per 4x4 block
        BC5 = 4,       // RGTC2: two channels (red, green), 16 bytes per 4x4 block
        BC7 = 6,       // BPTC, 16 bytes per 4x4 block
        ASTC4x4 = 24,  // ASTC LDR, 16 bytes per block of the size its name gives
        ASTC5x4 = 25,
        ASTC5x5 = 26,
        ASTC6x5 = 27,
        ASTC6x6 = 28,
        ASTC8x5 = 29,
        ASTC8x6 = 30,
        ASTC8x8 = 31,
        ASTC10x5 = 32,
        ASTC10x6 = 33,
        ASTC10x8 = 34,
        ASTC10x10 = 35,
        ASTC12x10 = 36,
        ASTC12x12 = 37,
        RGBA8 = 71,  // 4 bytes per texel: R, G, B, A
    };
};
static_assert(TextureFormat::BC7 == 6 && TextureFormat::ASTC4x4 == 24 &&
                  TextureFormat::RGBA8 == 71,
              "format codes are part of the interface");
static_assert(TextureFormat::BC1 == 0 && TextureFormat::BC3 == 2 && TextureFormat::BC4 == 3 &&
                  TextureFormat::BC5 == 4 && TextureFormat::ASTC12x12 == 37,
              "format codes are part of the interface");

// How a BC1 file names its blocks. A picture whose texels all have alpha 255 is Opaque
// (GL_COMPRESSED_RGB_S3TC_DXT1, base format RGB); any other is PunchThrough
// (GL_COMPRESSED_RGBA_S3TC_DXT1, base format RGBA), where a three-colour block's index 3 is
// transparent black. Other formats ignore it.
struct Bc1Alpha {
    enum Enum {
        Opaque = 0,
        PunchThrough = 1,
    };
};

// Encoder effort.
struct Quality {
    enum Enum {
        Default = 0,
        Highest = 1,
        Fastest = 2,
    };
};
static_assert(Quality::Default == 0 && Quality::Highest == 1 && Quality::Fastest == 2,
              "quality codes are part of the interface");

// Code of every error the layer records: the characters 'b', 'i', 'm', 'g' packed little-endian.
constexpr std::uint32_t k_error_code = 0x676D6962;

// Shape and size of one texture, filled by imageGetSize (sides and counts of 0 read as 1).
struct TextureInfo {
    TextureFormat::Enum format;
    std::uint32_t storageSize;  // bytes of all mips, layers and faces
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t depth;
    std::uint16_t numLayers;
    std::uint8_t numMips;
    std::uint8_t bitsPerPixel;
    bool cubeMap;
};

// Byte size of a texture of format, stored as imageWriteKtx reads it: mip levels largest first;
// within a level every layer, every face (6 for a cube map), every depth slice. Each slice is
// rounded up to whole blocks and never less than one block per axis: 4x4 blocks for the BCn
// formats, the size its name gives for ASTC; 8 bytes a block for BC1 and BC4, 16 for the rest.
// With hasMips the chain runs down to 1x1x1. Fills info when it is not null and returns the
// storage size; 0 for a format the layer does not know, UINT32_MAX when the size does not
// fit in 32 bits.
std::uint32_t imageGetSize(TextureInfo* info, std::uint16_t width, std::uint16_t height,
                           std::uint16_t depth, bool cubeMap, bool hasMips,
                           std::uint16_t numLayers, TextureFormat::Enum format);

// Writes a KTX 1 file through writer: the 64-byte header, then for each mip level its imageSize
// word and its bytes from data (laid out as imageGetSize describes; blocks of 8 or 16 bytes
// leave KTX 1's 4-byte paddings empty). Words are little-endian.
// Formats and their glInternalFormat (sRGB code when srgb) / glBaseInternalFormat:
// - BC1: 0x83F0 (0x8C4C) / 0x1907 RGB for Bc1Alpha::Opaque, 0x83F1 (0x8C4D) / 0x1908 RGBA for
//   PunchThrough (the form without bc1Alpha writes Opaque);
// - BC3: 0x83F3 (0x8C4F) / 0x1908; BC4: 0x8DBB / 0x1903 RED; BC5: 0x8DBD / 0x8227 RG (neither
//   has an sRGB form: srgb records "Unsupported KTX format!");
// - BC7: 0x8E8C (0x8E8D) / 0x1908;
// - ASTC WxH: 0x93B0 + n (0x93D0 + n) / 0x1908, n the size's place from 4x4 (0) to 12x12 (13).
// A depth or layer count of 1 or less is written as 0, as KTX 1 asks for a
// plain 2D texture. Stops after the header if err then holds an error; records k_error_code
// with "Unsupported KTX format!" for any other format (and writes nothing). err may be null.
// Returns the number of bytes the writer accepted, saturated at INT32_MAX.
std::int32_t imageWriteKtx(bx::WriterI* writer, TextureFormat::Enum format, bool cubeMap,
                           std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                           std::uint8_t numMips, std::uint32_t numLayers, bool srgb,
                           const void* data, bx::Error* err);
std::int32_t imageWriteKtx(bx::WriterI* writer, TextureFormat::Enum format, bool cubeMap,
                           std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                           std::uint8_t numMips, std::uint32_t numLayers, bool srgb,
                           Bc1Alpha::Enum bc1Alpha, const void* data, bx::Error* err);

}  // namespace bimg
