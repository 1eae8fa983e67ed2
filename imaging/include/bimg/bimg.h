#pragma once

#include <bx/error.h>
#include <bx/readerwriter.h>

#include <cstdint>

namespace bimg {

// Texture formats the layer knows: the two 4x4 block formats it writes and the 8-bit RGBA
// pixels it reads. The values are the kit's format codes.
struct TextureFormat {
    enum Enum {
        BC7 = 6,       // BPTC, 16 bytes per 4x4 block
        ASTC4x4 = 24,  // ASTC LDR, 16 bytes per 4x4 block
        RGBA8 = 71,    // 4 bytes per texel: R, G, B, A
    };
};
static_assert(TextureFormat::BC7 == 6 && TextureFormat::ASTC4x4 == 24 &&
                  TextureFormat::RGBA8 == 71,
              "format codes are part of the interface");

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
// rounded up to whole blocks (4x4 for BC7 and ASTC 4x4) and never less than one block per
// axis. With hasMips the chain runs down to 1x1x1. Fills info when it is not null and returns
// the storage size; 0 for a format the layer does not know, UINT32_MAX when the size does not
// fit in 32 bits.
std::uint32_t imageGetSize(TextureInfo* info, std::uint16_t width, std::uint16_t height,
                           std::uint16_t depth, bool cubeMap, bool hasMips,
                           std::uint16_t numLayers, TextureFormat::Enum format);

// Writes a KTX 1 file through writer: the 64-byte header, then for each mip level its imageSize
// word and its bytes from data (laid out as imageGetSize describes). Words are little-endian.
// Formats: BC7 and ASTC 4x4 (glInternalFormat 0x8E8C / 0x93B0, or the sRGB codes 0x8E8D /
// 0x93D0 when srgb). A depth or layer count of 1 or less is written as 0, as KTX 1 asks for a
// plain 2D texture. Stops after the header if err then holds an error; records k_error_code
// with "Unsupported KTX format!" for any other format (and writes nothing). err may be null.
// Returns the number of bytes the writer accepted, saturated at INT32_MAX.
std::int32_t imageWriteKtx(bx::WriterI* writer, TextureFormat::Enum format, bool cubeMap,
                           std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                           std::uint8_t numMips, std::uint32_t numLayers, bool srgb,
                           const void* data, bx::Error* err);

}  // namespace bimg
