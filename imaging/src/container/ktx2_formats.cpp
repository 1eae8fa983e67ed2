#include <bimg/ktx2.h>

#include <iterator>

namespace bimg {
namespace {

// Channel ids of the compressed colour models (Khronos Data Format 1.3, "Compressed formats").
constexpr std::uint8_t k_bc1a_color = 0;
constexpr std::uint8_t k_bc1a_alpha_present = 1;
constexpr std::uint8_t k_bc3_color = 0;
constexpr std::uint8_t k_bc3_alpha = 15;
constexpr std::uint8_t k_bc4_data = 0;
constexpr std::uint8_t k_bc5_red = 0;
constexpr std::uint8_t k_bc5_green = 1;
constexpr std::uint8_t k_bc7_data = 0;
constexpr std::uint8_t k_astc_data = 0;

// Unsigned normalised data spans the whole 32-bit range.
constexpr std::uint32_t k_unorm_upper = 0xFFFFFFFF;

constexpr Ktx2Sample sample(std::uint16_t offset, std::uint16_t bits, std::uint8_t channel) {
    return Ktx2Sample{offset, bits, channel, 0, k_unorm_upper};
}

constexpr Ktx2Sample k_no_sample = {0, 0, 0, 0, 0};

constexpr Ktx2Format one_sample(std::uint32_t gl, std::uint32_t vk, const char* name,
                                std::uint8_t model, bool srgb, std::uint8_t width,
                                std::uint8_t height, std::uint8_t bytes, Ktx2Sample only) {
    return Ktx2Format{gl, vk, name, model, srgb, width, height, bytes, 1, {only, k_no_sample}};
}

// BC3 stores the alpha half first. In an sRGB texture alpha stays linear, which its sample
// says with the linear qualifier.
constexpr Ktx2Format bc3(std::uint32_t gl, std::uint32_t vk, const char* name, bool srgb) {
    const std::uint8_t alpha = srgb ? k_bc3_alpha | k_dfd_sample_linear : k_bc3_alpha;
    return Ktx2Format{gl,   vk,
                      name, k_dfd_model_bc3,
                      srgb, 4,
                      4,    16,
                      2,    {sample(0, 64, alpha), sample(64, 64, k_bc3_color)}};
}

constexpr Ktx2Format astc(std::uint32_t gl, std::uint32_t vk, const char* name, bool srgb,
                          std::uint8_t width, std::uint8_t height) {
    return one_sample(gl, vk, name, k_dfd_model_astc, srgb, width, height, 16,
                      sample(0, 128, k_astc_data));
}

// GL codes: EXT_texture_compression_s3tc, EXT_texture_sRGB, ARB_texture_compression_rgtc,
// ARB_texture_compression_bptc, KHR_texture_compression_astc_ldr. Vulkan codes: VkFormat of
// Vulkan 1.0 (BC1 131-134, BC3 137-138, BC4 139, BC5 141, BC7 145-146, ASTC 157-184: each
// ASTC footprint takes an UNORM code and the sRGB one after it).
constexpr Ktx2Format k_formats[] = {
    one_sample(0x83F0, 131, "BC1_RGB_UNORM_BLOCK", k_dfd_model_bc1a, false, 4, 4, 8,
               sample(0, 64, k_bc1a_color)),
    one_sample(0x8C4C, 132, "BC1_RGB_SRGB_BLOCK", k_dfd_model_bc1a, true, 4, 4, 8,
               sample(0, 64, k_bc1a_color)),
    one_sample(0x83F1, 133, "BC1_RGBA_UNORM_BLOCK", k_dfd_model_bc1a, false, 4, 4, 8,
               sample(0, 64, k_bc1a_alpha_present)),
    one_sample(0x8C4D, 134, "BC1_RGBA_SRGB_BLOCK", k_dfd_model_bc1a, true, 4, 4, 8,
               sample(0, 64, k_bc1a_alpha_present)),
    bc3(0x83F3, 137, "BC3_UNORM_BLOCK", false),
    bc3(0x8C4F, 138, "BC3_SRGB_BLOCK", true),
    one_sample(0x8DBB, 139, "BC4_UNORM_BLOCK", k_dfd_model_bc4, false, 4, 4, 8,
               sample(0, 64, k_bc4_data)),
    Ktx2Format{0x8DBD,
               141,
               "BC5_UNORM_BLOCK",
               k_dfd_model_bc5,
               false,
               4,
               4,
               16,
               2,
               {sample(0, 64, k_bc5_red), sample(64, 64, k_bc5_green)}},
    one_sample(0x8E8C, 145, "BC7_UNORM_BLOCK", k_dfd_model_bc7, false, 4, 4, 16,
               sample(0, 128, k_bc7_data)),
    one_sample(0x8E8D, 146, "BC7_SRGB_BLOCK", k_dfd_model_bc7, true, 4, 4, 16,
               sample(0, 128, k_bc7_data)),
    astc(0x93B0, 157, "ASTC_4x4_UNORM_BLOCK", false, 4, 4),
    astc(0x93D0, 158, "ASTC_4x4_SRGB_BLOCK", true, 4, 4),
    astc(0x93B1, 159, "ASTC_5x4_UNORM_BLOCK", false, 5, 4),
    astc(0x93D1, 160, "ASTC_5x4_SRGB_BLOCK", true, 5, 4),
    astc(0x93B2, 161, "ASTC_5x5_UNORM_BLOCK", false, 5, 5),
    astc(0x93D2, 162, "ASTC_5x5_SRGB_BLOCK", true, 5, 5),
    astc(0x93B3, 163, "ASTC_6x5_UNORM_BLOCK", false, 6, 5),
    astc(0x93D3, 164, "ASTC_6x5_SRGB_BLOCK", true, 6, 5),
    astc(0x93B4, 165, "ASTC_6x6_UNORM_BLOCK", false, 6, 6),
    astc(0x93D4, 166, "ASTC_6x6_SRGB_BLOCK", true, 6, 6),
    astc(0x93B5, 167, "ASTC_8x5_UNORM_BLOCK", false, 8, 5),
    astc(0x93D5, 168, "ASTC_8x5_SRGB_BLOCK", true, 8, 5),
    astc(0x93B6, 169, "ASTC_8x6_UNORM_BLOCK", false, 8, 6),
    astc(0x93D6, 170, "ASTC_8x6_SRGB_BLOCK", true, 8, 6),
    astc(0x93B7, 171, "ASTC_8x8_UNORM_BLOCK", false, 8, 8),
    astc(0x93D7, 172, "ASTC_8x8_SRGB_BLOCK", true, 8, 8),
    astc(0x93B8, 173, "ASTC_10x5_UNORM_BLOCK", false, 10, 5),
    astc(0x93D8, 174, "ASTC_10x5_SRGB_BLOCK", true, 10, 5),
    astc(0x93B9, 175, "ASTC_10x6_UNORM_BLOCK", false, 10, 6),
    astc(0x93D9, 176, "ASTC_10x6_SRGB_BLOCK", true, 10, 6),
    astc(0x93BA, 177, "ASTC_10x8_UNORM_BLOCK", false, 10, 8),
    astc(0x93DA, 178, "ASTC_10x8_SRGB_BLOCK", true, 10, 8),
    astc(0x93BB, 179, "ASTC_10x10_UNORM_BLOCK", false, 10, 10),
    astc(0x93DB, 180, "ASTC_10x10_SRGB_BLOCK", true, 10, 10),
    astc(0x93BC, 181, "ASTC_12x10_UNORM_BLOCK", false, 12, 10),
    astc(0x93DC, 182, "ASTC_12x10_SRGB_BLOCK", true, 12, 10),
    astc(0x93BD, 183, "ASTC_12x12_UNORM_BLOCK", false, 12, 12),
    astc(0x93DD, 184, "ASTC_12x12_SRGB_BLOCK", true, 12, 12),
};

void put_word(std::uint8_t* at, std::uint32_t word) {
    at[0] = static_cast<std::uint8_t>(word);
    at[1] = static_cast<std::uint8_t>(word >> 8);
    at[2] = static_cast<std::uint8_t>(word >> 16);
    at[3] = static_cast<std::uint8_t>(word >> 24);
}

}  // namespace

const Ktx2Format* ktx2FindByGl(std::uint32_t glInternalFormat) {
    for (const Ktx2Format& format : k_formats) {
        if (format.glInternalFormat == glInternalFormat) {
            return &format;
        }
    }
    return nullptr;
}

const Ktx2Format* ktx2FindByVk(std::uint32_t vkFormat) {
    for (const Ktx2Format& format : k_formats) {
        if (format.vkFormat == vkFormat) {
            return &format;
        }
    }
    return nullptr;
}

const Ktx2Format* ktx2AllFormats(std::size_t& count) {
    count = std::size(k_formats);
    return k_formats;
}

std::size_t ktx2WriteDescriptor(const Ktx2Format& format, std::uint8_t* out, std::size_t capacity) {
    const std::size_t block_bytes =
        k_dfd_block_header_bytes + format.sampleCount * k_dfd_sample_bytes;
    const std::size_t total = 4 + block_bytes;
    if (format.sampleCount > k_dfd_max_samples || total > capacity) {
        return 0;
    }
    // dfdTotalSize; vendorId 0 (Khronos) and descriptorType 0 (basic); versionNumber and
    // descriptorBlockSize; colorModel, colorPrimaries, transferFunction, flags (straight
    // alpha); texelBlockDimension0..3, each one less than the size; bytesPlane0..7.
    put_word(out, static_cast<std::uint32_t>(total));
    put_word(out + 4, 0);
    put_word(out + 8, k_dfd_version_1_3 | static_cast<std::uint32_t>(block_bytes) << 16);
    const std::uint8_t transfer = format.srgb ? k_dfd_transfer_srgb : k_dfd_transfer_linear;
    put_word(out + 12, std::uint32_t{format.colorModel} |
                           std::uint32_t{k_dfd_primaries_bt709} << 8 |
                           std::uint32_t{transfer} << 16);
    put_word(out + 16, std::uint32_t(format.blockWidth - 1) | std::uint32_t(format.blockHeight - 1)
                                                                  << 8);
    put_word(out + 20, format.blockBytes);
    put_word(out + 24, 0);
    // Each sample: bitOffset, bitLength - 1 and channelType; samplePosition0..3 (all at the
    // block's origin); sampleLower; sampleUpper.
    for (std::size_t i = 0; i < format.sampleCount; ++i) {
        const Ktx2Sample& s = format.samples[i];
        std::uint8_t* at = out + 28 + i * k_dfd_sample_bytes;
        put_word(at, std::uint32_t{s.bitOffset} | std::uint32_t(s.bitCount - 1) << 16 |
                         std::uint32_t{s.channelType} << 24);
        put_word(at + 4, 0);
        put_word(at + 8, s.lower);
        put_word(at + 12, s.upper);
    }
    return total;
}

}  // namespace bimg
