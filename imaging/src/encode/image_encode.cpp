#include <bimg/encode.h>
#include <bimg/rows_ready.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/format_table.h"
#include "encode/astc_encode.h"
#include "encode/bc7_encode.h"
#include "encode/bcn_encode.h"
#include "encode/encode_level.h"

namespace bimg {

bool imageEncodeLevels(bx::AllocatorI* allocator, const EncodeLevel* levels,
                       std::uint32_t numLevels, TextureFormat::Enum srcFormat,
                       TextureFormat::Enum dstFormat, Quality::Enum quality, bool srgb,
                       const EncodeOptions& options, bx::Error* err) {
    return imageEncodeLevels(allocator, levels, numLevels, srcFormat, dstFormat, quality, srgb,
                             EncodeTexels{}, options, err);
}

bool imageEncodeLevels(bx::AllocatorI* /*allocator*/, const EncodeLevel* levels,
                       std::uint32_t numLevels, TextureFormat::Enum srcFormat,
                       TextureFormat::Enum dstFormat, Quality::Enum quality, bool srgb,
                       const EncodeTexels& texels, const EncodeOptions& options, bx::Error* err) {
    bx::Error local_err;
    bx::Error& error = err != nullptr ? *err : local_err;

    const detail::KtxFormat* ktx = detail::find_ktx_format(dstFormat);
    bool supported = srcFormat == TextureFormat::RGBA8 && ktx != nullptr &&
                     (!srgb || ktx->srgb_internal_format != 0) && levels != nullptr &&
                     numLevels > 0;
    for (std::uint32_t i = 0; supported && i < numLevels; ++i) {
        supported = levels[i].width > 0 && levels[i].height > 0 && levels[i].src != nullptr &&
                    levels[i].dst != nullptr;
    }
    // Levels below 0 are made from the whole of level 0: a chain whose level 0 still arrives
    // needs to be told when they are there.
    supported = supported &&
                (options.rowsReady == nullptr || numLevels == 1 || options.levelsReady != nullptr);
    if (!supported) {
        error.setError(k_error_code, "Unsupported texture encode!");
        return false;
    }

    // dst_size is each level's payload size itself, so the encoders cannot refuse it.
    const detail::BlockInfo& block_info = *detail::find_block_info(dstFormat);
    std::vector<detail::LevelSpan> spans(numLevels);
    for (std::uint32_t i = 0; i < numLevels; ++i) {
        spans[i].src = static_cast<const std::uint8_t*>(levels[i].src);
        spans[i].width = levels[i].width;
        spans[i].height = levels[i].height;
        spans[i].dst = static_cast<std::uint8_t*>(levels[i].dst);
        spans[i].dst_size = static_cast<std::size_t>(
            detail::slice_bytes(block_info, levels[i].width, levels[i].height));
    }
    if (dstFormat == TextureFormat::BC7 || detail::is_bcn(dstFormat)) {
        // Quality does not reach the BC7 encoder: it has one setting; nor does srgb, since BC7
        // and BCn interpolate the stored values in either colour space.
        const bool encoded = dstFormat == TextureFormat::BC7
                                 ? detail::bc7_encode_levels(spans.data(), numLevels, options)
                                 : detail::bcn_encode_levels(spans.data(), numLevels, dstFormat,
                                                             quality, texels, options);
        if (!encoded) {
            if ((options.rowsReady != nullptr && options.rowsReady->failed()) ||
                (options.levelsReady != nullptr && options.levelsReady->failed())) {
                error.setError(k_error_code, detail::k_rows_missing_message);
            }
            return false;
        }
        return true;
    }
    const detail::AstcBlockSize block{block_info.block_width, block_info.block_height};
    return detail::astc_encode_levels(spans.data(), numLevels, detail::astc_quality(quality), srgb,
                                      options, error, block);
}

bool imageEncode(bx::AllocatorI* allocator, void* dst, const void* src,
                 TextureFormat::Enum srcFormat, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, TextureFormat::Enum dstFormat, Quality::Enum quality,
                 const EncodeOptions& options, bx::Error* err) {
    if (depth != 1) {
        bx::Error local_err;
        (err != nullptr ? *err : local_err).setError(k_error_code, "Unsupported texture encode!");
        return false;
    }
    EncodeLevel level;
    level.src = src;
    level.width = width;
    level.height = height;
    level.dst = dst;
    return imageEncodeLevels(allocator, &level, 1, srcFormat, dstFormat, quality, false, options,
                             err);
}

bool imageEncode(bx::AllocatorI* allocator, void* dst, const void* src,
                 TextureFormat::Enum srcFormat, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, TextureFormat::Enum dstFormat, Quality::Enum quality,
                 bx::Error* err) {
    return imageEncode(allocator, dst, src, srcFormat, width, height, depth, dstFormat, quality,
                       EncodeOptions{}, err);
}

}  // namespace bimg
