#pragma once

// KTX 2.0: the writer, and the table that names each block format in Vulkan's terms with its
// Data Format Descriptor (Khronos Data Format 1.3, basic descriptor block). The table is keyed
// by the GL internal format a KTX 1 file carries, so a format the layer can write as KTX 1 is
// written as KTX 2.0 by the same code once its GL code is listed here.

#include <bimg/bimg.h>
#include <bx/error.h>
#include <bx/readerwriter.h>

#include <cstddef>
#include <cstdint>

namespace bimg {

// supercompressionScheme values (KTX 2.0, "Supercompression Schemes").
struct Ktx2Supercompression {
    enum Enum : std::uint32_t {
        None = 0,
        BasisLZ = 1,
        Zstd = 2,
        Zlib = 3,
    };
};

// Data Format Descriptor words (Khronos Data Format 1.3, "Basic Data Format Descriptor").
constexpr std::uint32_t k_dfd_version_1_3 = 2;
constexpr std::uint8_t k_dfd_model_bc1a = 128;
constexpr std::uint8_t k_dfd_model_bc3 = 130;
constexpr std::uint8_t k_dfd_model_bc4 = 131;
constexpr std::uint8_t k_dfd_model_bc5 = 132;
constexpr std::uint8_t k_dfd_model_bc7 = 134;
constexpr std::uint8_t k_dfd_model_astc = 162;
constexpr std::uint8_t k_dfd_primaries_bt709 = 1;
constexpr std::uint8_t k_dfd_transfer_linear = 1;
constexpr std::uint8_t k_dfd_transfer_srgb = 2;
// Qualifier bits of a sample's channelType byte, above the 4-bit channel id.
constexpr std::uint8_t k_dfd_sample_linear = 0x10;
constexpr std::uint8_t k_dfd_sample_signed = 0x40;
// A sample takes 16 bytes; the block before the samples 24; dfdTotalSize 4 more.
constexpr std::size_t k_dfd_sample_bytes = 16;
constexpr std::size_t k_dfd_block_header_bytes = 24;
constexpr std::size_t k_dfd_max_samples = 2;
constexpr std::size_t k_dfd_max_bytes =
    4 + k_dfd_block_header_bytes + k_dfd_max_samples * k_dfd_sample_bytes;

// One sample of a compressed format's descriptor: which bits of the block hold which channel.
struct Ktx2Sample {
    std::uint16_t bitOffset;
    std::uint16_t bitCount;    // stored in the descriptor as bitCount - 1
    std::uint8_t channelType;  // channel id with its qualifier bits
    std::uint32_t lower;
    std::uint32_t upper;
};

// Everything the KTX 2.0 header and descriptor say about one GL internal format.
struct Ktx2Format {
    std::uint32_t glInternalFormat;
    std::uint32_t vkFormat;
    const char* vkName;  // without the VK_FORMAT_ prefix, e.g. "BC7_SRGB_BLOCK"
    std::uint8_t colorModel;
    bool srgb;
    std::uint8_t blockWidth;
    std::uint8_t blockHeight;
    std::uint8_t blockBytes;
    std::uint8_t sampleCount;
    Ktx2Sample samples[k_dfd_max_samples];
};

// The entry for a GL internal format or for a vkFormat; null when the table has none.
const Ktx2Format* ktx2FindByGl(std::uint32_t glInternalFormat);
const Ktx2Format* ktx2FindByVk(std::uint32_t vkFormat);
// Every entry: count entries from the returned address.
const Ktx2Format* ktx2AllFormats(std::size_t& count);

// Writes format's whole Data Format Descriptor (dfdTotalSize first) into out, which holds
// capacity bytes. Returns its length, or 0 (and writes nothing) when it does not fit.
std::size_t ktx2WriteDescriptor(const Ktx2Format& format, std::uint8_t* out, std::size_t capacity);

// Zstandard levels imageWriteKtx2 takes.
constexpr std::uint32_t k_zstd_min_level = 1;
constexpr std::uint32_t k_zstd_max_level = 22;

struct Ktx2Options {
    // 0: no supercompression; k_zstd_min_level..k_zstd_max_level: every level through Zstandard
    // at that level (supercompressionScheme 2).
    std::uint32_t zstdLevel = 0;
    // The KTXwriter value: the program and its version, e.g. "tarnwick_asset_compiler 1.0".
    // Null writes no KTXwriter entry.
    const char* writerName = nullptr;
    // BC1 only: which of its two forms the blocks are (BC1_RGB or BC1_RGBA, as imageWriteKtx
    // picks between RGB_S3TC_DXT1 and RGBA_S3TC_DXT1).
    Bc1Alpha::Enum bc1Alpha = Bc1Alpha::Opaque;
};

// Writes a KTX 2.0 file of one 2D texture through writer: header, index, level index, Data
// Format Descriptor, key/value data (KTXorientation "rd" and KTXwriter) and the levels,
// smallest first. data holds the levels largest first as imageGetSize describes them (the
// payload imageWriteKtx takes). Without supercompression each level starts at a multiple of
// lcm(block bytes, 4); with Zstandard the levels are packed. The format comes from
// TextureFormat through its KTX 1 GL code (sRGB twin when srgb) and the table above.
// Fails, writing nothing and recording k_error_code in err, for a format without an entry,
// a zstdLevel outside 0 and 1..22, a zero side or level count beyond the chain, or a
// compression failure. Stops at the first short write. err may be null. Returns the number of
// bytes the writer accepted, saturated at INT32_MAX.
std::int32_t imageWriteKtx2(bx::WriterI* writer, TextureFormat::Enum format, std::uint32_t width,
                            std::uint32_t height, std::uint8_t numMips, bool srgb, const void* data,
                            const Ktx2Options& options, bx::Error* err);

}  // namespace bimg
