#include <bimg/encode.h>

#include <cstddef>
#include <cstdint>

#include "astc_encode.h"
#include "bc7_encode.h"
#include "format_table.h"

namespace bimg {

bool imageEncode(bx::AllocatorI* /*allocator*/, void* dst, const void* src,
                 TextureFormat::Enum srcFormat, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, TextureFormat::Enum dstFormat, Quality::Enum quality,
                 const EncodeOptions& options, bx::Error* err) {
    bx::Error local_err;
    bx::Error& error = err != nullptr ? *err : local_err;

    const bool supported = srcFormat == TextureFormat::RGBA8 &&
                           (dstFormat == TextureFormat::BC7 ||
                            dstFormat == TextureFormat::ASTC4x4) &&
                           width > 0 && height > 0 && depth == 1 && dst != nullptr &&
                           src != nullptr;
    if (!supported) {
        error.setError(k_error_code, "Unsupported texture encode!");
        return false;
    }

    auto* out = static_cast<std::uint8_t*>(dst);
    const auto* pixels = static_cast<const std::uint8_t*>(src);
    const auto dst_size = static_cast<std::size_t>(
        detail::slice_bytes(*detail::find_block_info(dstFormat), width, height));
    if (dstFormat == TextureFormat::BC7) {
        // Quality does not reach the BC7 encoder: it has one setting. dst_size is the payload
        // size itself, so the encoder cannot refuse it.
        return detail::bc7_encode_rgba8(out, dst_size, pixels, width, height, options);
    }
    return detail::astc_encode_rgba8(out, dst_size, pixels, width, height,
                                     detail::astc_quality(quality), options, error);
}

bool imageEncode(bx::AllocatorI* allocator, void* dst, const void* src,
                 TextureFormat::Enum srcFormat, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, TextureFormat::Enum dstFormat, Quality::Enum quality,
                 bx::Error* err) {
    return imageEncode(allocator, dst, src, srcFormat, width, height, depth, dstFormat, quality,
                       EncodeOptions{}, err);
}

}  // namespace bimg
