#include "container/ktx_writer.h"

#include <bimg/bimg.h>

#include <cstdint>
#include <limits>

#include "container/format_table.h"

namespace bimg {
namespace detail {

std::uint64_t write_chunked(bx::WriterI& writer, const std::uint8_t* data, std::uint64_t size,
                            std::uint64_t chunk, bx::Error& err) {
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t left = size - done;
        const auto piece = static_cast<std::int32_t>(left < chunk ? left : chunk);
        const std::int32_t written = writer.write(data + done, piece, &err);
        if (written > 0) {
            done += static_cast<std::uint64_t>(written);
        }
        if (written != piece) {
            break;
        }
    }
    return done;
}

}  // namespace detail

namespace {

// KTX 1 file identifier: "«KTX 11»\r\n\x1A\n".
constexpr std::uint8_t k_ktx_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                               0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t k_ktx_endianness = 0x04030201;
constexpr std::size_t k_ktx_header_bytes = 64;

void put_word(std::uint8_t* at, std::uint32_t word) {
    at[0] = static_cast<std::uint8_t>(word);
    at[1] = static_cast<std::uint8_t>(word >> 8);
    at[2] = static_cast<std::uint8_t>(word >> 16);
    at[3] = static_cast<std::uint8_t>(word >> 24);
}

}  // namespace

std::int32_t imageWriteKtx(bx::WriterI* writer, TextureFormat::Enum format, bool cubeMap,
                           std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                           std::uint8_t numMips, std::uint32_t numLayers, bool srgb,
                           const void* data, bx::Error* err) {
    return imageWriteKtx(writer, format, cubeMap, width, height, depth, numMips, numLayers, srgb,
                         Bc1Alpha::Opaque, data, err);
}

std::int32_t imageWriteKtx(bx::WriterI* writer, TextureFormat::Enum format, bool cubeMap,
                           std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                           std::uint8_t numMips, std::uint32_t numLayers, bool srgb,
                           Bc1Alpha::Enum bc1Alpha, const void* data, bx::Error* err) {
    bx::Error local_err;
    bx::Error& error = err != nullptr ? *err : local_err;

    const detail::KtxFormat* ktx = detail::find_ktx_format(format, bc1Alpha);
    const detail::BlockInfo* blocks = detail::find_block_info(format);
    if (ktx == nullptr || blocks == nullptr || (srgb && ktx->srgb_internal_format == 0)) {
        error.setError(k_error_code, "Unsupported KTX format!");
        return 0;
    }

    const std::uint32_t mips = numMips > 0 ? numMips : 1;
    const std::uint32_t faces = cubeMap ? 6 : 1;
    const std::uint32_t layers = numLayers > 0 ? numLayers : 1;

    // Every imageSize word must hold its level; refuse before writing anything.
    for (std::uint32_t level = 0; level < mips; ++level) {
        const std::uint64_t face_bytes =
            detail::slice_bytes(*blocks, detail::mip_side(width, level),
                                detail::mip_side(height, level)) *
            detail::mip_side(depth, level);
        if (face_bytes * faces * layers > std::numeric_limits<std::uint32_t>::max()) {
            error.setError(k_error_code, "KTX image size exceeds 32 bits!");
            return 0;
        }
    }

    // Header (KTX 1): identifier, then 13 words. Compressed data has glType 0, glTypeSize 1
    // and glFormat 0; depth and layer counts of 1 are written as 0 for a plain 2D texture.
    std::uint8_t header[k_ktx_header_bytes] = {};
    for (std::size_t i = 0; i < sizeof(k_ktx_identifier); ++i) {
        header[i] = k_ktx_identifier[i];
    }
    const std::uint32_t words[13] = {
        k_ktx_endianness,
        0,
        1,
        0,
        srgb ? ktx->srgb_internal_format : ktx->internal_format,
        ktx->base_internal_format,
        width,
        height,
        depth > 1 ? depth : 0,
        numLayers > 1 ? numLayers : 0,
        faces,
        mips,
        0,
    };
    for (std::size_t i = 0; i < 13; ++i) {
        put_word(header + sizeof(k_ktx_identifier) + 4 * i, words[i]);
    }
    std::uint64_t total = detail::write_chunked(*writer, header, sizeof(header),
                                                detail::k_max_write_chunk, error);
    if (!error.isOk()) {
        return static_cast<std::int32_t>(total);
    }

    // Each level: its imageSize word (one face for a cube map that is not an array, else the
    // whole level, as KTX 1 defines it), then its bytes. KTX 1 pads each face and each level
    // to a multiple of 4 bytes (a loader skips 3 - ((imageSize + 3) % 4) bytes); every block
    // here is 8 or 16 bytes (format_table checks it), so whatever the sizes those paddings are
    // empty and a level's bytes follow the one before directly.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t level = 0; level < mips && error.isOk(); ++level) {
        const std::uint64_t face_bytes =
            detail::slice_bytes(*blocks, detail::mip_side(width, level),
                                detail::mip_side(height, level)) *
            detail::mip_side(depth, level);
        const std::uint64_t level_bytes = face_bytes * faces * layers;
        const std::uint64_t image_size = cubeMap && numLayers <= 1 ? face_bytes : level_bytes;

        std::uint8_t size_word[4];
        put_word(size_word, static_cast<std::uint32_t>(image_size));
        const std::uint64_t word_written =
            detail::write_chunked(*writer, size_word, sizeof(size_word), 4, error);
        total += word_written;
        if (word_written != sizeof(size_word)) {
            break;
        }
        const std::uint64_t level_written =
            detail::write_chunked(*writer, bytes, level_bytes, detail::k_max_write_chunk, error);
        total += level_written;
        if (level_written != level_bytes) {
            break;
        }
        bytes += level_bytes;
    }
    return total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(total);
}

}  // namespace bimg
