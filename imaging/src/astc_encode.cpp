#include "astc_encode.h"

#include <astcenc.h>
#include <pthread.h>

#include <atomic>
#include <vector>

#include "astc_context_memory.h"
#include "worker_count.h"
#include "worker_team.h"

namespace bimg::detail {
namespace {

// Frees the context however the encode ends.
class ContextOwner {
public:
    ContextOwner() = default;
    ~ContextOwner() {
        if (m_context != nullptr) {
            astcenc_context_free(m_context);
        }
    }
    ContextOwner(const ContextOwner&) = delete;
    ContextOwner& operator=(const ContextOwner&) = delete;

    astcenc_context** out() { return &m_context; }
    astcenc_context* get() const { return m_context; }

private:
    astcenc_context* m_context = nullptr;
};

// The picture is compressed in horizontal bands, one astcenc_compress_image call per band on
// every worker, so that progress can be told between bands. A band of whole block rows is a
// picture of its own whose blocks are those of the whole picture: only the last band meets the
// bottom edge, where the encoder clamps rows as it would for the whole picture. Within a band
// the encoder shares the blocks out among the workers itself. More bands mean more waiting at
// band ends, so there are few.
constexpr std::uint32_t k_max_bands = 32;

// One band: block rows [first_row, first_row + rows) of one level.
struct AstcBand {
    std::uint32_t level;
    std::uint32_t first_row;
    std::uint32_t rows;
};

struct AstcWork {
    astcenc_context* context;
    const LevelSpan* levels;
    std::vector<AstcBand> bands;
    std::uint64_t total_blocks;
    const EncodeOptions* options;
    pthread_barrier_t band_end;
    std::atomic<bool> failed{false};
    std::uint64_t blocks_done = 0;  // written by one worker between the two band barriers
};

void compress_bands(void* opaque, std::uint32_t index, std::uint32_t /*size*/) {
    AstcWork& work = *static_cast<AstcWork*>(opaque);
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

    for (const AstcBand& band : work.bands) {
        const LevelSpan& level = work.levels[band.level];
        const std::size_t row_bytes = std::size_t{level.width} * 4;
        const std::uint64_t across = (std::uint64_t{level.width} + 3) / 4;
        const std::uint32_t first_texel_row = band.first_row * 4;
        const std::uint32_t left = level.height - first_texel_row;
        const std::uint32_t texel_rows = left < band.rows * 4 ? left : band.rows * 4;
        const std::uint64_t band_blocks = across * band.rows;

        // The encoder takes a mutable slice pointer but only reads the picture, so the caller's
        // pixels are handed over as they are.
        void* slices[1] = {const_cast<std::uint8_t*>(level.src + first_texel_row * row_bytes)};
        astcenc_image image{};
        image.dim_x = level.width;
        image.dim_y = texel_rows;
        image.dim_z = 1;
        image.data_type = ASTCENC_TYPE_U8;
        image.data = slices;
        std::uint8_t* out = level.dst + across * band.first_row * 16;
        if (astcenc_compress_image(work.context, &image, &identity, out, band_blocks * 16,
                                   index) != ASTCENC_SUCCESS) {
            work.failed.store(true, std::memory_order_relaxed);
        }

        // Every worker has left the band: one resets the context for the next, and none may
        // enter the next before that is done.
        if (pthread_barrier_wait(&work.band_end) == PTHREAD_BARRIER_SERIAL_THREAD) {
            if (astcenc_compress_reset(work.context) != ASTCENC_SUCCESS) {
                work.failed.store(true, std::memory_order_relaxed);
            }
            work.blocks_done += band_blocks;
        }
        pthread_barrier_wait(&work.band_end);
        // Every worker reads the same flag here, so all leave at the same band.
        if (work.failed.load(std::memory_order_relaxed)) {
            break;
        }
        if (index == 0 && work.options->progress != nullptr) {
            work.options->progress(work.options->progressUserData, work.blocks_done,
                                   work.total_blocks);
        }
    }
}

}  // namespace

float astc_quality(Quality::Enum quality) {
    switch (quality) {
        case Quality::Fastest:
            return ASTCENC_PRE_FAST;
        case Quality::Highest:
            return ASTCENC_PRE_THOROUGH;
        case Quality::Default:
            break;
    }
    return ASTCENC_PRE_MEDIUM;
}

bool astc_encode_levels(const LevelSpan* levels, std::uint32_t count, float quality, bool srgb,
                        const EncodeOptions& options, bx::Error& err) {
    // 4x4x1 blocks, no weighting flags. The context only ever decodes what it encoded itself,
    // which keeps its tables (and its set-up time) small.
    astcenc_config config{};
    if (astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, 4, 4, 1, quality,
                            ASTCENC_FLG_SELF_DECOMPRESS_ONLY, &config) != ASTCENC_SUCCESS) {
        err.setError(k_error_code, "Unable to initialize astc config!");
        return false;
    }

    // Each level in at most k_max_bands bands of whole block rows.
    AstcWork work{};
    work.levels = levels;
    work.total_blocks = 0;
    bool fits = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t blocks = block_count(levels[i].width, levels[i].height);
        fits = fits && levels[i].dst_size >= blocks * 16;
        work.total_blocks += blocks;
        const std::uint32_t rows = (levels[i].height + 3) / 4;
        const std::uint32_t rows_per_band = (rows + k_max_bands - 1) / k_max_bands;
        for (std::uint32_t first = 0; first < rows; first += rows_per_band) {
            const std::uint32_t band_rows = rows - first < rows_per_band ? rows - first
                                                                         : rows_per_band;
            work.bands.push_back(AstcBand{i, first, band_rows});
        }
    }

    // The context is made for every worker asked for before any thread starts, so that the
    // encoder's large allocation comes first. Threads that then fail to start leave thread
    // indices unused, which the encoder allows (any subset of them may compress).
    const std::uint32_t workers =
        choose_workers(options.numWorkers, work.total_blocks, work.total_blocks);
    ContextOwner context;
    if (!astc_context_memory_available(workers) ||
        astcenc_context_alloc(&config, workers, context.out()) != ASTCENC_SUCCESS) {
        err.setError(k_error_code, "Unable to alloc astc context!");
        return false;
    }
    if (!fits) {
        err.setError(k_error_code, "Unable to compress astc image!");
        return false;
    }
    WorkerTeam team(workers);

    work.context = context.get();
    work.options = &options;
    if (pthread_barrier_init(&work.band_end, nullptr, team.size()) != 0) {
        err.setError(k_error_code, "Unable to compress astc image!");
        return false;
    }
    team.run(&compress_bands, &work);
    pthread_barrier_destroy(&work.band_end);
    if (work.failed.load(std::memory_order_relaxed)) {
        err.setError(k_error_code, "Unable to compress astc image!");
        return false;
    }
    return true;
}

bool astc_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                       std::uint32_t width, std::uint32_t height, float quality,
                       const EncodeOptions& options, bx::Error& err) {
    const LevelSpan level{src, width, height, dst, dst_size};
    return astc_encode_levels(&level, 1, quality, false, options, err);
}

}  // namespace bimg::detail
