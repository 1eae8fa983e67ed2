// Fuzz target: arbitrary bytes through the asset compiler's own road, decode_picture then
// encode_picture, as main() calls them for every picture it does not pipeline, with small caps
// so that each run stays fast. A PNG main() pipelines gets the same texels from the same
// reader (decode_picture tries bimg::PngReader first; png_reader_fuzzer holds it to stb) and
// the same blocks, which the gated-encode tests check.
//
// An input of even length goes to BC7, an odd one to ASTC 4x4 at the fastest quality, so both
// encoders see decoded pictures. Beyond memory safety the target checks the road's contract:
// a refusal carries a reason and no pixels; BeyondLimits is only given for pictures the caps
// refuse; a decoded picture is within the caps and always encodes; the KTX1 file has the
// identifier and the exact length of its block image; and every BC7 block of it decodes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bc7/bc7.h"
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

void check_ktx(const std::vector<std::uint8_t>& ktx, int width, int height, CompressFormat format) {
    const std::size_t blocks_x = (static_cast<std::size_t>(width) + 3) / 4;
    const std::size_t blocks_y = (static_cast<std::size_t>(height) + 3) / 4;
    const std::size_t payload = 16 * blocks_x * blocks_y;
    require(ktx.size() == k_ktx_prefix_bytes + payload);
    require(std::memcmp(ktx.data(), k_ktx_identifier, sizeof k_ktx_identifier) == 0);
    if (format != CompressFormat::BC7) {
        return;
    }
    std::uint8_t tile[tarnwick::bc7::k_tile_bytes];
    for (std::size_t offset = k_ktx_prefix_bytes; offset < ktx.size(); offset += 16) {
        require(tarnwick::bc7::decode_block(ktx.data() + offset, tile));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CompressFormat format = size % 2 == 0 ? CompressFormat::BC7 : CompressFormat::ASTC4x4;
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
    std::vector<std::uint8_t> ktx;
    require(tarnwick::tools::encode_picture(picture, format,
                                            tarnwick::tools::EncodeQuality::Fastest, ktx));
    require(!picture.pixels);
    check_ktx(ktx, width, height, format);
    return 0;
}
