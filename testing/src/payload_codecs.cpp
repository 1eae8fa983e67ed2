#include "tarnwick_testing/payload_codecs.h"

#include <astcenc.h>

#include <cstring>

#include "bc7/bc7.h"

namespace tarnwick::testkit {

Bytes encode_bc7_picture(const Picture& picture, bool fit_padding) {
    const std::uint32_t across = blocks_across(picture.width);
    const std::uint32_t down = blocks_across(picture.height);
    Bytes blocks(std::size_t{across} * down * bc7::k_block_bytes);
    if (!fit_padding) {
        bc7::encode_block_rows(picture.texels.data(), picture.width, picture.height, 0, down,
                               blocks.data(), blocks.size());
        return blocks;
    }
    std::uint8_t tile[bc7::k_tile_bytes];
    std::size_t offset = 0;
    for (std::uint32_t by = 0; by < down; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            for (std::uint32_t y = 0; y < 4; ++y) {
                const std::uint32_t sy =
                    by * 4 + y < picture.height ? by * 4 + y : picture.height - 1;
                for (std::uint32_t x = 0; x < 4; ++x) {
                    const std::uint32_t sx =
                        bx * 4 + x < picture.width ? bx * 4 + x : picture.width - 1;
                    std::memcpy(&tile[4 * (x + 4 * y)],
                                &picture.texels[4 * (std::size_t{sy} * picture.width + sx)], 4);
                }
            }
            bc7::encode_block(tile, &blocks[offset]);
            offset += bc7::k_block_bytes;
        }
    }
    return blocks;
}

Bytes decode_bc7_payload(const std::uint8_t* payload, std::uint32_t width, std::uint32_t height) {
    Bytes pixels(std::size_t{width} * height * 4);
    const std::size_t across = blocks_across(width);
    for (std::uint32_t by = 0; by < blocks_across(height); ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            std::uint8_t tile[bc7::k_tile_bytes];
            bc7::decode_block(payload + bc7::k_block_bytes * (by * across + bx), tile);
            for (std::uint32_t y = 0; y < 4 && 4 * by + y < height; ++y) {
                for (std::uint32_t x = 0; x < 4 && 4 * bx + x < width; ++x) {
                    std::memcpy(&pixels[((4 * by + y) * std::size_t{width} + 4 * bx + x) * 4],
                                tile + 4 * (x + 4 * y), 4);
                }
            }
        }
    }
    return pixels;
}

namespace {

const astcenc_swizzle k_identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

// An ASTC LDR (or sRGB) context with one thread; null on failure.
astcenc_context* astc_context(float quality, unsigned flags, std::uint32_t block_width = 4,
                              std::uint32_t block_height = 4, bool srgb = false) {
    astcenc_config config{};
    astcenc_context* context = nullptr;
    if (astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, block_width,
                            block_height, 1, quality, flags, &config) != ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        return nullptr;
    }
    return context;
}

}  // namespace

Bytes decode_astc_payload(const std::uint8_t* payload, std::size_t payload_size,
                          std::uint32_t width, std::uint32_t height) {
    return decode_astc_payload(payload, payload_size, width, height, 4, 4);
}

Bytes decode_astc_payload(const std::uint8_t* payload, std::size_t payload_size,
                          std::uint32_t width, std::uint32_t height, std::uint32_t block_width,
                          std::uint32_t block_height, bool srgb) {
    astcenc_context* context = astc_context(ASTCENC_PRE_MEDIUM, ASTCENC_FLG_DECOMPRESS_ONLY,
                                            block_width, block_height, srgb);
    if (context == nullptr) {
        return {};
    }
    Bytes pixels(std::size_t{width} * height * 4);
    void* slices[1] = {pixels.data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_error status =
        astcenc_decompress_image(context, payload, payload_size, &image, &k_identity, 0);
    astcenc_context_free(context);
    return status == ASTCENC_SUCCESS ? pixels : Bytes{};
}

Bytes astcenc_reference(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
                        float quality, std::uint32_t block_width, std::uint32_t block_height) {
    astcenc_context* context =
        astc_context(quality, ASTCENC_FLG_SELF_DECOMPRESS_ONLY, block_width, block_height);
    if (context == nullptr) {
        return {};
    }
    Bytes blocks(std::size_t{16} * ((width + block_width - 1) / block_width) *
                 ((height + block_height - 1) / block_height));
    // astc-encoder only reads the image it compresses.
    void* slices[1] = {const_cast<std::uint8_t*>(pixels.data())};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_error status =
        astcenc_compress_image(context, &image, &k_identity, blocks.data(), blocks.size(), 0);
    astcenc_context_free(context);
    return status == ASTCENC_SUCCESS ? blocks : Bytes{};
}

}  // namespace tarnwick::testkit
