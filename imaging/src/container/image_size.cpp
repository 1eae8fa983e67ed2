#include <bimg/bimg.h>

#include <cstdint>
#include <limits>

#include "container/format_table.h"

namespace bimg {

std::uint32_t imageGetSize(TextureInfo* info, std::uint16_t width, std::uint16_t height,
                           std::uint16_t depth, bool cubeMap, bool hasMips,
                           std::uint16_t numLayers, TextureFormat::Enum format) {
    const detail::BlockInfo* blocks = detail::find_block_info(format);
    const std::uint32_t w = width > 0 ? width : 1;
    const std::uint32_t h = height > 0 ? height : 1;
    const std::uint32_t d = depth > 0 ? depth : 1;
    const std::uint32_t layers = numLayers > 0 ? numLayers : 1;
    const std::uint32_t faces = cubeMap ? 6 : 1;

    // A full chain ends at 1x1x1: one level per bit of the largest side.
    std::uint32_t mips = 1;
    if (hasMips) {
        for (std::uint32_t largest = w > h ? (w > d ? w : d) : (h > d ? h : d); largest > 1;
             largest >>= 1) {
            ++mips;
        }
    }

    std::uint64_t total = 0;
    if (blocks != nullptr) {
        for (std::uint32_t level = 0; level < mips; ++level) {
            total += detail::slice_bytes(*blocks, detail::mip_side(w, level),
                                         detail::mip_side(h, level)) *
                     detail::mip_side(d, level) * faces * layers;
        }
    }
    const std::uint32_t storage = total > std::numeric_limits<std::uint32_t>::max()
                                      ? std::numeric_limits<std::uint32_t>::max()
                                      : static_cast<std::uint32_t>(total);

    if (info != nullptr) {
        info->format = format;
        info->storageSize = storage;
        info->width = static_cast<std::uint16_t>(w);
        info->height = static_cast<std::uint16_t>(h);
        info->depth = static_cast<std::uint16_t>(d);
        info->numLayers = static_cast<std::uint16_t>(layers);
        info->numMips = static_cast<std::uint8_t>(mips);
        info->bitsPerPixel = blocks != nullptr ? blocks->bits_per_texel : 0;
        info->cubeMap = cubeMap;
    }
    return storage;
}

}  // namespace bimg
