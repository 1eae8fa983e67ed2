// Fuzz target: arbitrary bytes through the asset compiler's own road, decode_picture then
// encode_picture, as main() calls them for every picture it does not pipeline, with small caps
// so that each run stays fast. A PNG main() pipelines gets the same texels from the same
// reader (decode_picture tries bimg::PngReader first; png_reader_fuzzer holds it to stb) and
// the same blocks, which the gated-encode tests check.
//
// The input's length picks the format from a table of every encoder and block shape (BC7, ASTC
// 4x4 as before for even and odd lengths of seeds written for those two, then BC1, BC3, BC4,
// BC5 and ASTC at 6x6, 8x8, 12x12 and 5x4), at the fastest quality. Beyond memory safety the
// target checks the road's contract: a refusal carries a reason and no pixels; BeyondLimits is
// only given for pictures the caps refuse; a decoded picture is within the caps and always
// encodes; the KTX1 file has the identifier and the exact length of its block image; every BC7
// block of it decodes; BC1 with alpha is transparent exactly where the alpha is below 128; and
// BC3 of an opaque picture is opaque everywhere.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bc7/bc7.h"
#include "bcn/bcn.h"
#include "conversion.h"

namespace {

using tarnwick::tools::CompressFormat;
using tarnwick::tools::DecodeStatus;

constexpr std::uint32_t k_fuzz_max_side = 64;
constexpr std::uint64_t k_fuzz_max_texels = 4096;
constexpr std::uint64_t k_fuzz_max_input_bytes = 1 << 20;

// KTX 1 file identifier: «KTX 11», CR LF, SUB, LF.
constexpr std::uint8_t k_ktx_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                               0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// The 64-byte header and the 4-byte image size that precedes the one mip level.
constexpr std::size_t k_ktx_prefix_bytes = 68;

struct FuzzFormat {
    CompressFormat format;
    std::size_t block_width;
    std::size_t block_height;
    std::size_t block_bytes;
};

// Even lengths of the first two seeds' kind reach BC7, odd ones ASTC 4x4, as they always have.
constexpr FuzzFormat k_formats[] = {
    {CompressFormat::BC7, 4, 4, 16},       {CompressFormat::ASTC4x4, 4, 4, 16},
    {CompressFormat::BC1, 4, 4, 8},        {CompressFormat::BC3, 4, 4, 16},
    {CompressFormat::BC4, 4, 4, 8},        {CompressFormat::BC5, 4, 4, 16},
    {CompressFormat::ASTC6x6, 6, 6, 16},   {CompressFormat::ASTC8x8, 8, 8, 16},
    {CompressFormat::ASTC12x12, 12, 12, 16}, {CompressFormat::ASTC5x4, 5, 4, 16},
};
constexpr std::size_t k_format_count = sizeof(k_formats) / sizeof(k_formats[0]);

// Even sizes to BC7 and odd ones to ASTC 4x4 for half the inputs, so the seeds written for those
// two still reach them; the other half spread over the rest.
const FuzzFormat& pick_format(std::size_t size) {
    const std::size_t spread = size / 2;
    if (spread % 2 == 0) {
        return k_formats[size % 2];
    }
    return k_formats[2 + (spread / 2 + size) % (k_format_count - 2)];
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool within_caps(int width, int height, CompressFormat format) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    return w <= k_fuzz_max_side && h <= k_fuzz_max_side &&
           std::uint64_t{w} * h <= k_fuzz_max_texels &&
           tarnwick::tools::fits_encoder_limits(w, h, format);
}

void check_ktx(const std::vector<std::uint8_t>& ktx, int width, int height,
               const FuzzFormat& format, const std::vector<std::uint8_t>& alpha) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t blocks_x = (w + format.block_width - 1) / format.block_width;
    const std::size_t blocks_y = (h + format.block_height - 1) / format.block_height;
    require(ktx.size() == k_ktx_prefix_bytes + format.block_bytes * blocks_x * blocks_y);
    require(std::memcmp(ktx.data(), k_ktx_identifier, sizeof k_ktx_identifier) == 0);
    bool opaque = true;
    for (const std::uint8_t a : alpha) {
        opaque = opaque && a == 255;
    }
    std::uint8_t tile[tarnwick::bc7::k_tile_bytes];
    for (std::size_t by = 0; by < blocks_y; ++by) {
        for (std::size_t bx = 0; bx < blocks_x; ++bx) {
            const std::uint8_t* block =
                ktx.data() + k_ktx_prefix_bytes + (by * blocks_x + bx) * format.block_bytes;
            // What each texel's decoded alpha must be: for BC1 with alpha, 0 exactly where the
            // picture's is below 128 and 255 elsewhere; for BC3 of an opaque picture, 255.
            bool check_alpha = false;
            switch (format.format) {
                case CompressFormat::BC7:
                    require(tarnwick::bc7::decode_block(block, tile));
                    break;
                case CompressFormat::BC1:
                    // An opaque picture is stored in the RGB form, whose every texel is opaque.
                    if (!opaque) {
                        tarnwick::bcn::decode_bc1_block(
                            block, tarnwick::bcn::Bc1Alpha::PunchThrough, tile);
                        check_alpha = true;
                    }
                    break;
                case CompressFormat::BC3:
                    tarnwick::bcn::decode_bc3_block(block, tile);
                    check_alpha = opaque;
                    break;
                default:
                    break;
            }
            for (std::size_t y = 0; check_alpha && y < 4 && by * 4 + y < h; ++y) {
                for (std::size_t x = 0; x < 4 && bx * 4 + x < w; ++x) {
                    const std::uint8_t source = alpha[(by * 4 + y) * w + bx * 4 + x];
                    const std::uint8_t wanted =
                        format.format == CompressFormat::BC1 && source < 128 ? 0 : 255;
                    require(tile[(y * 4 + x) * 4 + 3] == wanted);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzFormat& fuzz_format = pick_format(size);
    const CompressFormat format = fuzz_format.format;
    if (size > k_fuzz_max_input_bytes) {
        return 0;
    }

    tarnwick::tools::DecodeLimits limits;
    limits.format = format;
    limits.max_input_bytes = k_fuzz_max_input_bytes;
    limits.max_side = k_fuzz_max_side;
    limits.max_texels = k_fuzz_max_texels;
    tarnwick::tools::DecodedPicture picture = tarnwick::tools::decode_picture(data, size, limits);

    switch (picture.status) {
        case DecodeStatus::Failed:
            require(picture.reason != nullptr && !picture.pixels);
            return 0;
        case DecodeStatus::Unreadable:  // only a file read gives it
            require(false);
            return 0;
        case DecodeStatus::BeyondLimits:
            require(!picture.pixels && !within_caps(picture.width, picture.height, format));
            return 0;
        case DecodeStatus::Decoded:
            break;
    }
    require(picture.pixels != nullptr && within_caps(picture.width, picture.height, format));
    require(picture.channels >= 1 && picture.channels <= 4);

    const int width = picture.width;
    const int height = picture.height;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        alpha[i] = picture.pixels.get()[i * 4 + 3];
    }
    std::vector<std::uint8_t> ktx;
    require(tarnwick::tools::encode_picture(picture, format,
                                            tarnwick::tools::EncodeQuality::Fastest, ktx));
    require(!picture.pixels);
    check_ktx(ktx, width, height, fuzz_format, alpha);
    return 0;
}
