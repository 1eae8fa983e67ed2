#include "block_files.h"

#include <astcenc.h>
#include <bcn/bcn.h>

#include "tarnwick_testing/bcn_payload.h"
#include "tarnwick_testing/png_writer.h"

namespace tarnwick::ktx::ktx_testkit {

namespace {

constexpr std::uint32_t k_red = 0x1903;
constexpr std::uint32_t k_rgb = 0x1907;
constexpr std::uint32_t k_rgba = 0x1908;
constexpr std::uint32_t k_rg = 0x8227;

// The 2D ASTC footprints in the order of their codes (KHR_texture_compression_astc_ldr).
constexpr std::uint32_t k_astc_sizes[14][2] = {{4, 4},  {5, 4},   {5, 5},   {6, 5},  {6, 6},
                                               {8, 5},  {8, 6},   {8, 8},   {10, 5}, {10, 6},
                                               {10, 8}, {10, 10}, {12, 10}, {12, 12}};

bool bcn_format(std::uint32_t code, bcn::BlockFormat& format, bcn::Bc1Alpha& alpha) {
    alpha = bcn::Bc1Alpha::Opaque;
    switch (code) {
        case 0x83F0:
        case 0x8C4C:
            format = bcn::BlockFormat::BC1;
            return true;
        case 0x83F1:
        case 0x8C4D:
            format = bcn::BlockFormat::BC1;
            alpha = bcn::Bc1Alpha::PunchThrough;
            return true;
        case 0x83F3:
        case 0x8C4F:
            format = bcn::BlockFormat::BC3;
            return true;
        case 0x8DBB:
            format = bcn::BlockFormat::BC4;
            return true;
        case 0x8DBD:
            format = bcn::BlockFormat::BC5;
            return true;
        default:
            return false;
    }
}

bool is_srgb_astc(std::uint32_t code) { return code >= 0x93D0 && code <= 0x93DD; }

astcenc_context* astc_context(const BlockFormat& format, unsigned flags) {
    astcenc_config config{};
    if (astcenc_config_init(is_srgb_astc(format.code) ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR,
                            format.block_width, format.block_height, 1, ASTCENC_PRE_FASTEST, flags,
                            &config) != ASTCENC_SUCCESS) {
        return nullptr;
    }
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        return nullptr;
    }
    return context;
}

constexpr astcenc_swizzle k_identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

void put_word(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(value >> (8 * i));
    }
}

}  // namespace

std::vector<BlockFormat> block_formats() {
    std::vector<BlockFormat> formats = {
        {"BC1 RGB", 0x83F0, k_rgb, 4, 4, 8, 3},      {"BC1 RGBA", 0x83F1, k_rgba, 4, 4, 8, 4},
        {"BC1 RGB sRGB", 0x8C4C, k_rgb, 4, 4, 8, 3}, {"BC1 RGBA sRGB", 0x8C4D, k_rgba, 4, 4, 8, 4},
        {"BC3", 0x83F3, k_rgba, 4, 4, 16, 4},        {"BC3 sRGB", 0x8C4F, k_rgba, 4, 4, 16, 4},
        {"BC4", 0x8DBB, k_red, 4, 4, 8, 1},          {"BC5", 0x8DBD, k_rg, 4, 4, 16, 2},
    };
    for (std::uint32_t n = 0; n < 28; ++n) {
        const bool srgb = n >= 14;
        const auto& size = k_astc_sizes[n % 14];
        formats.push_back({"ASTC " + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                               (srgb ? " sRGB" : ""),
                           (srgb ? 0x93D0u : 0x93B0u) + n % 14, k_rgba, size[0], size[1], 16, 4});
    }
    return formats;
}

bool is_astc_code(std::uint32_t code) {
    return (code >= 0x93B0 && code <= 0x93BD) || is_srgb_astc(code);
}

Bytes encode_payload(const BlockFormat& format, const Picture& picture) {
    const std::uint32_t across = (picture.width + format.block_width - 1) / format.block_width;
    const std::uint32_t down = (picture.height + format.block_height - 1) / format.block_height;
    Bytes payload(std::size_t{across} * down * format.block_bytes);
    bcn::BlockFormat bcn_kind{};
    bcn::Bc1Alpha alpha{};
    if (bcn_format(format.code, bcn_kind, alpha)) {
        bcn::BlockOptions options;
        options.punch_through_below = alpha == bcn::Bc1Alpha::PunchThrough ? 128 : 0;
        return testkit::encode_bcn_picture(picture, bcn_kind, options);
    }
    astcenc_context* context = astc_context(format, 0);
    if (context == nullptr) {
        return {};
    }
    Bytes texels = picture.texels;
    void* slices[1] = {texels.data()};
    astcenc_image image{picture.width, picture.height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_error status =
        astcenc_compress_image(context, &image, &k_identity, payload.data(), payload.size(), 0);
    astcenc_context_free(context);
    return status == ASTCENC_SUCCESS ? payload : Bytes{};
}

Bytes decode_payload(const BlockFormat& format, const Bytes& payload, std::uint32_t width,
                     std::uint32_t height) {
    bcn::BlockFormat bcn_kind{};
    bcn::Bc1Alpha alpha{};
    if (bcn_format(format.code, bcn_kind, alpha)) {
        return testkit::decode_bcn_payload(bcn_kind, alpha, payload.data(), payload.size(), width,
                                           height);
    }
    Bytes texels(std::size_t{width} * height * 4);
    astcenc_context* context = astc_context(format, ASTCENC_FLG_DECOMPRESS_ONLY);
    if (context == nullptr) {
        return {};
    }
    void* slices[1] = {texels.data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_error status =
        astcenc_decompress_image(context, payload.data(), payload.size(), &image, &k_identity, 0);
    astcenc_context_free(context);
    return status == ASTCENC_SUCCESS ? texels : Bytes{};
}

Picture half_size(const Picture& picture) {
    Picture half;
    half.width = picture.width > 1 ? picture.width / 2 : 1;
    half.height = picture.height > 1 ? picture.height / 2 : 1;
    half.texels.resize(std::size_t{half.width} * half.height * 4);
    for (std::uint32_t y = 0; y < half.height; ++y) {
        for (std::uint32_t x = 0; x < half.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0, count = 0;
                for (std::uint32_t sy = 2 * y; sy < 2 * y + 2 && sy < picture.height; ++sy) {
                    for (std::uint32_t sx = 2 * x; sx < 2 * x + 2 && sx < picture.width; ++sx) {
                        sum += picture.texels[(std::size_t{sy} * picture.width + sx) * 4 + c];
                        ++count;
                    }
                }
                half.texels[(std::size_t{y} * half.width + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return half;
}

std::vector<Picture> mip_chain(const Picture& picture, std::uint32_t levels) {
    std::vector<Picture> chain = {picture};
    while ((levels == 0 || chain.size() < levels) &&
           (chain.back().width > 1 || chain.back().height > 1)) {
        chain.push_back(half_size(chain.back()));
    }
    return chain;
}

std::string rgba_png(const Picture& picture) {
    testkit::PngBytes raw;
    const std::size_t row = std::size_t{picture.width} * 4;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), picture.texels.begin() + static_cast<std::ptrdiff_t>(y * row),
                   picture.texels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    testkit::PngParts parts;
    parts.width = picture.width;
    parts.height = picture.height;
    parts.stream = testkit::zlib_stored(raw);
    const testkit::PngBytes png = testkit::write_png(parts);
    return std::string(png.begin(), png.end());
}

std::string ktx_levels(const BlockFormat& format, std::uint32_t width, std::uint32_t height,
                       const std::vector<Bytes>& payloads) {
    std::string bytes = "\xAB\x4B\x54\x58\x20\x31\x31\xBB\x0D\x0A\x1A\x0A";
    const std::uint32_t words[13] = {
        0x04030201, 0,      1, 0, format.code, format.base,
        width,      height, 0, 0, 1,           static_cast<std::uint32_t>(payloads.size()),
        0};
    for (const std::uint32_t word : words) {
        put_word(bytes, word);
    }
    for (const Bytes& payload : payloads) {
        put_word(bytes, static_cast<std::uint32_t>(payload.size()));
        bytes.append(reinterpret_cast<const char*>(payload.data()), payload.size());
        bytes.resize((bytes.size() + 3) / 4 * 4, '\0');  // mipPadding
    }
    return bytes;
}

}  // namespace tarnwick::ktx::ktx_testkit
