#include "texture_encoder.h"

#include <bimg/bimg.h>
#include <bimg/encode.h>
#include <bimg/ktx2.h>
#include <bimg/mips.h>
#include <bimg/rows_ready.h>
#include <bx/error.h>
#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <cstring>
#include <limits>

#include "texture_encoder_io.h"

namespace tarnwick::tools {
namespace {

// The KTXwriter value of a KTX 2.0 file.
constexpr const char* k_writer_name = "tarnwick_asset_compiler " TW_VERSION;

// Stateless and constant-initialised, so it is usable before main and by every call.
CrtAllocator s_allocator;

// The imaging layer's quality codes: Default 0, Highest 1, Fastest 2.
bimg::Quality::Enum kit_quality(EncodeQuality quality) {
    switch (quality) {
        case EncodeQuality::Fastest:
            return bimg::Quality::Fastest;
        case EncodeQuality::Highest:
            return bimg::Quality::Highest;
        case EncodeQuality::Default:
            break;
    }
    return bimg::Quality::Default;
}

// Anonymous memory of its own mapping, for the levels' texels: unmapping gives it back to the
// system at once, so the output vector written after it takes no more than the levels gave up
// (a heap block in the middle of the C library's heap would stay resident). Empty on failure.
class MappedBytes {
public:
    explicit MappedBytes(std::size_t size) : m_size(size) {
        if (size > 0) {
            void* mapping =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            m_data = mapping == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapping);
        }
    }
    ~MappedBytes() { release(); }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    bool ok() const { return m_size == 0 || m_data != nullptr; }
    std::uint8_t* data() const { return m_data; }
    void release() {
        if (m_data != nullptr) {
            munmap(m_data, m_size);
            m_data = nullptr;
        }
    }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size;
};

bimg::TextureFormat::Enum kit_format(CompressFormat format) {
    switch (format) {
        case CompressFormat::BC7:
            return bimg::TextureFormat::BC7;
        case CompressFormat::ASTC4x4:
            return bimg::TextureFormat::ASTC4x4;
        case CompressFormat::BC1:
            return bimg::TextureFormat::BC1;
        case CompressFormat::BC3:
            return bimg::TextureFormat::BC3;
        case CompressFormat::BC4:
            return bimg::TextureFormat::BC4;
        case CompressFormat::BC5:
            return bimg::TextureFormat::BC5;
        case CompressFormat::ASTC5x4:
            return bimg::TextureFormat::ASTC5x4;
        case CompressFormat::ASTC5x5:
            return bimg::TextureFormat::ASTC5x5;
        case CompressFormat::ASTC6x5:
            return bimg::TextureFormat::ASTC6x5;
        case CompressFormat::ASTC6x6:
            return bimg::TextureFormat::ASTC6x6;
        case CompressFormat::ASTC8x5:
            return bimg::TextureFormat::ASTC8x5;
        case CompressFormat::ASTC8x6:
            return bimg::TextureFormat::ASTC8x6;
        case CompressFormat::ASTC8x8:
            return bimg::TextureFormat::ASTC8x8;
        case CompressFormat::ASTC10x5:
            return bimg::TextureFormat::ASTC10x5;
        case CompressFormat::ASTC10x6:
            return bimg::TextureFormat::ASTC10x6;
        case CompressFormat::ASTC10x8:
            return bimg::TextureFormat::ASTC10x8;
        case CompressFormat::ASTC10x10:
            return bimg::TextureFormat::ASTC10x10;
        case CompressFormat::ASTC12x10:
            return bimg::TextureFormat::ASTC12x10;
        case CompressFormat::ASTC12x12:
            return bimg::TextureFormat::ASTC12x12;
    }
    return bimg::TextureFormat::BC7;  // any other value encodes as BC7
}

// Every texel of width x height RGBA8 pixels has alpha 255.
bool is_opaque(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t texels = std::uint64_t{width} * height;
    std::uint8_t all = 255;
    for (std::uint64_t i = 0; i < texels; ++i) {
        all &= pixels[i * 4 + 3];
    }
    return all == 255;
}

// Levels 1 and below of a picture whose rows still arrive: made on a thread of their own once
// level 0 is complete, while level 0's encode goes on, and published through `made` (all levels
// at once). A decode that fails fails `made` too, so the encode stops.
struct ChainMaker {
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels;
    std::uint8_t* texels;
    bimg::MipOptions options;
    bimg::RowsReady* level0;
    bimg::RowsReady made;

    void run() {
        bx::Error err;
        if (level0->wait(height) &&
            bimg::imageMipChain(pixels, width, height, levels, texels, options, &err)) {
            made.publish(levels - 1);
        } else {
            made.fail();
        }
    }
    static void* thread_main(void* self) {
        static_cast<ChainMaker*>(self)->run();
        return nullptr;
    }
};

}  // namespace

std::int32_t VectorWriter::write(const void* data, std::int32_t size, bx::Error* /*err*/) {
    const std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
    const std::size_t start = static_cast<std::size_t>(m_position);
    if (start + count > m_target.size()) {
        m_target.resize(start + count, 0);
    }
    if (count > 0) {
        std::memcpy(m_target.data() + start, data, count);
    }
    m_position += static_cast<std::int64_t>(count);
    return static_cast<std::int32_t>(count);
}

std::int64_t VectorWriter::seek(std::int64_t offset, bx::Whence::Enum whence) {
    std::int64_t base = 0;
    switch (whence) {
        case bx::Whence::Begin:
            base = 0;
            break;
        case bx::Whence::Current:
            base = m_position;
            break;
        case bx::Whence::End:
            base = static_cast<std::int64_t>(m_target.size());
            break;
        default:
            return m_position;
    }
    std::int64_t position = 0;
    if (__builtin_add_overflow(base, offset, &position)) {
        // Both terms had the same sign: only a positive sum can overflow past a base >= 0.
        position = std::numeric_limits<std::int64_t>::max();
    }
    m_position = position < 0 ? 0 : position;
    return m_position;
}

void* CrtAllocator::realloc(void* block, std::size_t size, std::size_t align, const char* /*file*/,
                            std::uint32_t /*line*/) {
    if (size == 0) {
        free(block);
        return nullptr;
    }
    void* fresh = nullptr;
    if (posix_memalign(&fresh, align > 8 ? align : 8, size) != 0) {
        return nullptr;
    }
    if (block != nullptr) {
        // The interface passes only the new size; the C library knows how much the old block
        // holds (at least what was asked for it), and copying past the asked-for bytes only
        // carries bytes the caller never wrote.
        const std::size_t old_size = malloc_usable_size(block);
        std::memcpy(fresh, block, old_size < size ? old_size : size);
        free(block);
    }
    return fresh;
}

bool fits_encoder_limits(std::uint32_t width, std::uint32_t height, CompressFormat format) {
    if (width == 0 || height == 0 || width > k_max_texture_dimension ||
        height > k_max_texture_dimension) {
        return false;
    }
    // Only BC7 carries a texel-count bound; a value outside the enumeration encodes as BC7.
    return kit_format(format) != bimg::TextureFormat::BC7 ||
           std::uint64_t{width} * height < k_max_bc7_texels;
}

std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height) {
    return bimg::imageMipCount(width, height);
}

std::uint32_t mip_levels_for(const TextureSettings& settings, std::uint32_t width,
                             std::uint32_t height) {
    return settings.mip_levels == k_full_mip_chain ? full_mip_count(width, height)
                                                   : settings.mip_levels;
}

bool encode_to_ktx(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                   CompressFormat format, EncodeQuality quality,
                   std::vector<std::uint8_t>& output) {
    TextureSettings settings;
    settings.format = format;
    settings.quality = quality;
    return encode_texture_to_ktx(pixels, width, height, settings, output);
}

bool encode_texture_to_ktx(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                           const TextureSettings& settings, std::vector<std::uint8_t>& output,
                           const EncodeProgress& progress, bimg::RowsReady* rows_ready) {
    // Refuse unusable arguments and pictures the layer's 16-bit size query cannot describe
    // before anything is allocated or read.
    if (pixels == nullptr || !fits_encoder_limits(width, height, settings.format)) {
        return false;
    }
    const std::uint32_t levels = mip_levels_for(settings, width, height);
    const FormatFacts& facts = format_facts(settings.format);
    if (levels == 0 || levels > full_mip_count(width, height) ||
        (settings.normal_map && settings.srgb) || (settings.srgb && !facts.has_srgb) ||
        (settings.normal_map && !facts.holds_normal_map) ||
        (settings.container == Container::Ktx1 && settings.zstd_level != 0) ||
        settings.zstd_level > bimg::k_zstd_max_level) {
        return false;
    }
    const bimg::TextureFormat::Enum texture_format = kit_format(settings.format);

    // BC1 names its blocks by whether the picture has any alpha but 255, which is known only once
    // every row is there: a BC1 encode whose rows are still arriving waits for all of them.
    bimg::EncodeTexels texels;
    texels.alphaCutoff = settings.alpha_cutoff;
    texels.normalMap = settings.normal_map;
    if (texture_format == bimg::TextureFormat::BC1) {
        if (rows_ready != nullptr && !rows_ready->wait(height)) {
            return false;
        }
        texels.bc1Alpha = is_opaque(pixels, width, height) ? bimg::Bc1Alpha::Opaque
                                                           : bimg::Bc1Alpha::PunchThrough;
    }

    // Levels 1 and below, each made from the one above.
    MappedBytes level_texels(
        static_cast<std::size_t>(bimg::imageMipChainBytes(width, height, levels)));
    if (!level_texels.ok()) {
        return false;
    }
    bimg::MipOptions mip_options;
    mip_options.srgb = settings.srgb;
    mip_options.normalMap = settings.normal_map;
    mip_options.edge =
        settings.mip_edge == MipEdge::Wrap ? bimg::MipEdge::Wrap : bimg::MipEdge::Clamp;
    mip_options.alphaCutoff = settings.alpha_cutoff;
    bx::Error mip_err;
    // One level is level 0 alone: nothing to make. A chain whose level 0 still arrives is made
    // beside level 0's encode, or (no thread to be had) once level 0 is there.
    ChainMaker maker{pixels, width, height, levels, level_texels.data(), mip_options, rows_ready,
                     {}};
    pthread_t maker_thread{};
    const bool chain_arriving = levels > 1 && rows_ready != nullptr;
    bool maker_started = false;
    if (chain_arriving) {
        maker_started =
            pthread_create(&maker_thread, nullptr, &ChainMaker::thread_main, &maker) == 0;
        if (!maker_started) {
            maker.run();
        }
    } else if (levels > 1 && !bimg::imageMipChain(pixels, width, height, levels,
                                                  level_texels.data(), mip_options, &mip_err)) {
        return false;
    }

    // The payload holds the levels one after another, largest first, as the writer reads them.
    std::vector<bimg::EncodeLevel> encode_levels(levels);
    std::vector<std::size_t> payload_offsets(levels);
    std::uint64_t payload_bytes = 0;
    std::uint64_t texel_offset = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t w = bimg::imageMipSide(width, level);
        const std::uint32_t h = bimg::imageMipSide(height, level);
        encode_levels[level].src =
            level == 0 ? static_cast<const void*>(pixels)
                       : static_cast<const void*>(level_texels.data() + texel_offset);
        if (level > 0) {
            texel_offset += std::uint64_t{w} * h * 4;
        }
        encode_levels[level].width = w;
        encode_levels[level].height = h;
        payload_offsets[level] = static_cast<std::size_t>(payload_bytes);
        payload_bytes +=
            bimg::imageGetSize(nullptr, static_cast<std::uint16_t>(w),
                               static_cast<std::uint16_t>(h), 1, false, false, 1, texture_format);
    }
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(payload_bytes), 0);
    for (std::uint32_t level = 0; level < levels; ++level) {
        encode_levels[level].dst = scratch.data() + payload_offsets[level];
    }

    bimg::EncodeOptions options;
    options.progress = progress.report;
    options.progressUserData = progress.user;
    options.rowsReady = rows_ready;
    options.levelsReady = chain_arriving ? &maker.made : nullptr;
    bx::Error encode_err;
    bimg::imageEncodeLevels(&s_allocator, encode_levels.data(), levels, bimg::TextureFormat::RGBA8,
                            texture_format, kit_quality(settings.quality), settings.srgb, texels,
                            options, &encode_err);
    // The maker ends once level 0 is complete or its producer failed, which the producer
    // always comes to.
    if (maker_started) {
        pthread_join(maker_thread, nullptr);
    }
    if (!encode_err.isOk() || (chain_arriving && maker.made.failed())) {
        return false;
    }
    // The levels' texels are not needed once encoded: the file is written without them.
    level_texels.release();

    // The file is the payload plus 64 bytes of header and 4 per level, so the writes below
    // never reallocate. KTX 2.0 takes at most 80 bytes of header and index, 24 per level, 60 of
    // descriptor, the key/value data and 15 of padding per level (a Zstandard frame of data
    // that does not pack may be a few bytes longer than the level).
    output.clear();
    output.reserve(static_cast<std::size_t>(payload_bytes) +
                   (settings.container == Container::Ktx2 ? 1024 : 256));
    VectorWriter writer(output);
    bx::Error write_err;
    if (settings.container == Container::Ktx2) {
        bimg::Ktx2Options ktx2;
        ktx2.zstdLevel = settings.zstd_level;
        ktx2.writerName = k_writer_name;
        ktx2.bc1Alpha = texels.bc1Alpha;
        bimg::imageWriteKtx2(&writer, texture_format, width, height,
                             static_cast<std::uint8_t>(levels), settings.srgb, scratch.data(),
                             ktx2, &write_err);
    } else {
        bimg::imageWriteKtx(&writer, texture_format, false, width, height, 1,
                            static_cast<std::uint8_t>(levels), 1, settings.srgb, texels.bc1Alpha,
                            scratch.data(), &write_err);
    }
    return write_err.isOk();
}

}  // namespace tarnwick::tools
