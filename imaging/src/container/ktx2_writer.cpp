#include <bimg/bimg.h>
#include <bimg/ktx2.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "container/format_table.h"
#include "container/ktx_writer.h"

namespace bimg {
namespace {

// KTX 2.0 file identifier: "«KTX 20»\r\n\x1A\n".
constexpr std::uint8_t k_ktx2_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// Identifier and nine header words, then the index: four 32-bit words and two 64-bit ones.
constexpr std::size_t k_ktx2_header_bytes = 48;
constexpr std::size_t k_ktx2_index_bytes = 32;
constexpr std::size_t k_ktx2_level_entry_bytes = 24;

void append_word(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

void append_long(std::vector<std::uint8_t>& out, std::uint64_t word) {
    append_word(out, static_cast<std::uint32_t>(word));
    append_word(out, static_cast<std::uint32_t>(word >> 32));
}

// One key/value entry: its length word, the key and its NUL, the value (a NUL-terminated
// text) and padding to 4 bytes, which the length does not count.
void append_key_value(std::vector<std::uint8_t>& out, const char* key, const std::string& value) {
    const std::size_t key_bytes = std::strlen(key) + 1;
    const std::size_t length = key_bytes + value.size() + 1;
    append_word(out, static_cast<std::uint32_t>(length));
    out.insert(out.end(), key, key + key_bytes);
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

std::uint32_t gcd(std::uint32_t a, std::uint32_t b) {
    while (b != 0) {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

std::uint32_t full_chain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    for (std::uint32_t side = width > height ? width : height; side > 1; side >>= 1) {
        ++levels;
    }
    return levels;
}

struct StoredLevel {
    const std::uint8_t* bytes = nullptr;  // what the file holds for the level
    std::uint64_t length = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> packed;  // the Zstandard frame, when supercompressed
};

bool fail(bx::Error& error, const char* message) {
    error.setError(k_error_code, message);
    return false;
}

// Each level through Zstandard, one frame per level with its content size in the frame.
bool supercompress(std::vector<StoredLevel>& levels, std::uint32_t level_of_effort,
                   bx::Error& error) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (context == nullptr) {
        return fail(error, "Zstandard context allocation failed!");
    }
    bool ok = true;
    for (StoredLevel& level : levels) {
        level.packed.resize(ZSTD_compressBound(static_cast<std::size_t>(level.uncompressed)));
        const std::size_t packed = ZSTD_compressCCtx(
            context, level.packed.data(), level.packed.size(), level.bytes,
            static_cast<std::size_t>(level.uncompressed), static_cast<int>(level_of_effort));
        if (ZSTD_isError(packed) != 0) {
            ok = fail(error, "Zstandard compression failed!");
            break;
        }
        level.packed.resize(packed);
        level.bytes = level.packed.data();
        level.length = packed;
    }
    ZSTD_freeCCtx(context);
    return ok;
}

}  // namespace

std::int32_t imageWriteKtx2(bx::WriterI* writer, TextureFormat::Enum format, std::uint32_t width,
                            std::uint32_t height, std::uint8_t numMips, bool srgb, const void* data,
                            const Ktx2Options& options, bx::Error* err) {
    bx::Error local_err;
    bx::Error& error = err != nullptr ? *err : local_err;

    const detail::KtxFormat* gl = detail::find_ktx_format(format, options.bc1Alpha);
    const detail::BlockInfo* blocks = detail::find_block_info(format);
    const Ktx2Format* vk = gl != nullptr
                               ? ktx2FindByGl(srgb ? gl->srgb_internal_format : gl->internal_format)
                               : nullptr;
    // The two tables must agree on the block, or the level lengths would not be the blocks'.
    if (vk == nullptr || blocks == nullptr || vk->blockWidth != blocks->block_width ||
        vk->blockHeight != blocks->block_height || vk->blockBytes != blocks->block_bytes) {
        fail(error, "Unsupported KTX2 format!");
        return 0;
    }
    if (options.zstdLevel != 0 &&
        (options.zstdLevel < k_zstd_min_level || options.zstdLevel > k_zstd_max_level)) {
        fail(error, "Zstandard level outside 1 to 22!");
        return 0;
    }
    const std::uint32_t mips = numMips > 0 ? numMips : 1;
    if (width == 0 || height == 0 || mips > full_chain(width, height)) {
        fail(error, "KTX2 texture shape not supported!");
        return 0;
    }

    // The levels as data holds them, largest first.
    std::vector<StoredLevel> levels(mips);
    const auto* next = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t level = 0; level < mips; ++level) {
        const std::uint64_t bytes = detail::slice_bytes(*blocks, detail::mip_side(width, level),
                                                        detail::mip_side(height, level));
        levels[level].bytes = next;
        levels[level].length = bytes;
        levels[level].uncompressed = bytes;
        next += bytes;
    }
    const bool zstd = options.zstdLevel != 0;
    if (zstd && !supercompress(levels, options.zstdLevel, error)) {
        return 0;
    }

    // Descriptor and key/value data; the keys in byte order, as KTX 2.0 asks.
    std::uint8_t descriptor[k_dfd_max_bytes];
    const std::size_t descriptor_bytes = ktx2WriteDescriptor(*vk, descriptor, sizeof descriptor);
    std::vector<std::uint8_t> key_values;
    append_key_value(key_values, "KTXorientation", "rd");
    if (options.writerName != nullptr) {
        append_key_value(key_values, "KTXwriter", options.writerName);
    }

    // Where everything lies: the level index after the header and the index, then the
    // descriptor, the key/value data, and the levels from the smallest up. Uncompressed levels
    // start at multiples of lcm(block bytes, 4); supercompressed ones follow each other.
    const std::uint64_t dfd_offset =
        k_ktx2_header_bytes + k_ktx2_index_bytes + std::uint64_t{mips} * k_ktx2_level_entry_bytes;
    const std::uint64_t kvd_offset = dfd_offset + descriptor_bytes;
    const std::uint32_t alignment = zstd ? 1 : vk->blockBytes / gcd(vk->blockBytes, 4) * 4;
    std::uint64_t offset = kvd_offset + key_values.size();
    std::vector<std::uint64_t> padding(mips, 0);
    for (std::uint32_t level = mips; level-- > 0;) {
        padding[level] = (alignment - offset % alignment) % alignment;
        offset += padding[level];
        levels[level].offset = offset;
        offset += levels[level].length;
    }

    std::vector<std::uint8_t> head;
    head.reserve(static_cast<std::size_t>(kvd_offset) + key_values.size());
    head.insert(head.end(), k_ktx2_identifier, k_ktx2_identifier + sizeof k_ktx2_identifier);
    // vkFormat, typeSize (1 for block formats), pixelWidth, pixelHeight, pixelDepth (0: 2D),
    // layerCount (0: no array), faceCount, levelCount, supercompressionScheme.
    const std::uint32_t header_words[9] = {
        vk->vkFormat,
        1,
        width,
        height,
        0,
        0,
        1,
        mips,
        zstd ? Ktx2Supercompression::Zstd : Ktx2Supercompression::None};
    for (const std::uint32_t word : header_words) {
        append_word(head, word);
    }
    append_word(head, static_cast<std::uint32_t>(dfd_offset));
    append_word(head, static_cast<std::uint32_t>(descriptor_bytes));
    append_word(head, static_cast<std::uint32_t>(kvd_offset));
    append_word(head, static_cast<std::uint32_t>(key_values.size()));
    append_long(head, 0);  // no supercompression global data
    append_long(head, 0);
    for (const StoredLevel& level : levels) {
        append_long(head, level.offset);
        append_long(head, level.length);
        append_long(head, level.uncompressed);
    }
    head.insert(head.end(), descriptor, descriptor + descriptor_bytes);
    head.insert(head.end(), key_values.begin(), key_values.end());

    std::uint64_t total =
        detail::write_chunked(*writer, head.data(), head.size(), detail::k_max_write_chunk, error);
    bool ok = total == head.size();
    static constexpr std::uint8_t k_zeros[16] = {};
    for (std::uint32_t level = mips; ok && level-- > 0;) {
        const std::uint64_t pad = padding[level];
        const std::uint64_t pad_written = detail::write_chunked(*writer, k_zeros, pad, 16, error);
        total += pad_written;
        const StoredLevel& stored = levels[level];
        const std::uint64_t written =
            pad_written != pad ? 0
                               : detail::write_chunked(*writer, stored.bytes, stored.length,
                                                       detail::k_max_write_chunk, error);
        total += written;
        ok = pad_written == pad && written == stored.length;
    }
    return total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(total);
}

}  // namespace bimg
