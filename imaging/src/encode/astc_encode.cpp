#include "encode/astc_encode.h"

#include <astcenc.h>
#include <bimg/rows_ready.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cmath>

#include "encode/astc_context_memory.h"
#include "workers/worker_count.h"
#include "workers/worker_team.h"

namespace bimg::detail {
namespace {

constexpr std::uint64_t k_astc_block_weight = 64;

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

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

double seconds_since(const timespec& start) {
    const timespec now = monotonic_now();
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

std::uint32_t block_rows(const LevelSpan& level, const AstcBlockSize& block) {
    return (level.height + block.height - 1) / block.height;
}

std::uint32_t blocks_across(const LevelSpan& level, const AstcBlockSize& block) {
    return (level.width + block.width - 1) / block.width;
}

// The picture is compressed in horizontal bands, one astcenc_compress_image call per band on
// every worker, so that progress can be told between bands. A band of whole block rows is a
// picture of its own whose blocks are those of the whole picture: only a level's last band
// meets its bottom edge, where the encoder clamps rows as it would for the whole picture.
// Within a band the encoder shares the blocks out among the workers itself.
//
// One band: block rows [first_row, first_row + rows) of one level; rows 0 ends the encode.
struct AstcBand {
    std::uint32_t level;
    std::uint32_t first_row;
    std::uint32_t rows;
};

// Shared by the workers. Between the two barriers that end a band, the barrier's serial thread
// resets the context, counts the band's blocks, plans the next band and, while the picture's
// rows are still arriving, waits for the rows of that band; every worker reads `band` only after
// the second barrier, so all of them agree on it, and none reads a row before it is complete.
struct AstcWork {
    astcenc_context* context;
    std::uint32_t workers;
    AstcBlockSize block;
    const LevelSpan* levels;
    std::uint32_t level_count;
    std::uint64_t total_blocks;
    const EncodeOptions* options;
    timespec start;
    pthread_barrier_t band_end;
    AstcBand band;
    std::uint64_t blocks_done = 0;
    RowsReady* rows_ready;           // null: the whole picture is there
    RowsReady* levels_ready;         // null: the lower levels are there
    double waited_seconds = 0.0;     // spent waiting for rows, left out of the measured rate
    bool rows_missing = false;       // the gate's producer failed
    std::atomic<bool> failed{false};
};

// Waits until the texel rows `band` reads are complete (the band's block rows, cut at the
// picture's bottom, which the encoder's edge blocks repeat; for a lower level still being made,
// the whole level) and counts the time spent. False when they never will be.
bool wait_for_band_rows(AstcWork& work, const AstcBand& band) {
    if (band.rows == 0) {
        return true;
    }
    RowsReady* gate = band.level == 0 ? work.rows_ready : work.levels_ready;
    if (gate == nullptr) {
        return true;
    }
    std::uint32_t needed = band.level;
    if (band.level == 0) {
        const std::uint32_t height = work.levels[0].height;
        const std::uint64_t end =
            (std::uint64_t{band.first_row} + band.rows) * work.block.height;
        needed = static_cast<std::uint32_t>(end < height ? end : height);
    }
    if (gate->rowsDone() >= needed) {
        return true;
    }
    const timespec start = monotonic_now();
    const bool ready = gate->wait(needed);
    work.waited_seconds += seconds_since(start);
    if (!ready) {
        work.rows_missing = true;
        work.failed.store(true, std::memory_order_relaxed);
    }
    return ready;
}

// The band after `done` (or the first band, when nothing is done yet): the next rows of the
// same level, or the first rows of the next level that has any.
AstcBand next_band(const AstcWork& work, const AstcBand& done) {
    std::uint32_t level = done.level;
    std::uint32_t first = done.first_row + done.rows;
    while (level < work.level_count && first >= block_rows(work.levels[level], work.block)) {
        ++level;
        first = 0;
    }
    if (level == work.level_count) {
        return AstcBand{level, 0, 0};
    }
    const LevelSpan& span = work.levels[level];
    // The rate is that of encoding alone: time spent waiting for rows would shrink the bands.
    const double elapsed =
        work.blocks_done == 0 ? 0.0 : seconds_since(work.start) - work.waited_seconds;
    const std::uint32_t level_rows = block_rows(span, work.block);
    std::uint32_t rows = astc_band_rows(level_rows - first, blocks_across(span, work.block),
                                        level_rows, work.blocks_done, elapsed, work.workers);
    if (work.rows_ready != nullptr && level == 0 && work.blocks_done > 0) {
        const std::uint32_t texel_rows = work.rows_ready->rowsDone();
        const std::uint32_t ready =
            texel_rows >= span.height ? level_rows : texel_rows / work.block.height;
        rows = astc_band_rows_arriving(rows, level_rows - first, level_rows,
                                       ready > first ? ready - first : 0);
    }
    return AstcBand{level, first, rows};
}

void compress_bands(void* opaque, std::uint32_t index, std::uint32_t /*size*/) {
    AstcWork& work = *static_cast<AstcWork*>(opaque);
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

    for (;;) {
        const AstcBand band = work.band;
        if (band.rows == 0) {
            break;
        }
        const LevelSpan& level = work.levels[band.level];
        const std::size_t row_bytes = std::size_t{level.width} * 4;
        const std::uint64_t across = blocks_across(level, work.block);
        const std::uint32_t first_texel_row = band.first_row * work.block.height;
        const std::uint32_t left = level.height - first_texel_row;
        const std::uint32_t band_texel_rows = band.rows * work.block.height;
        const std::uint32_t texel_rows = left < band_texel_rows ? left : band_texel_rows;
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

        // Every worker has left the band (the encoder returns only once all of its blocks are
        // done): one resets the context and plans the next band, which nobody starts before.
        if (pthread_barrier_wait(&work.band_end) == PTHREAD_BARRIER_SERIAL_THREAD) {
            work.blocks_done += band_blocks;
            if (astcenc_compress_reset(work.context) != ASTCENC_SUCCESS) {
                work.failed.store(true, std::memory_order_relaxed);
            }
            work.band = work.failed.load(std::memory_order_relaxed) ? AstcBand{0, 0, 0}
                                                                    : next_band(work, band);
            if (!wait_for_band_rows(work, work.band)) {
                work.band = AstcBand{0, 0, 0};
            }
        }
        pthread_barrier_wait(&work.band_end);
        if (index == 0 && work.options->progress != nullptr &&
            !work.failed.load(std::memory_order_relaxed)) {
            work.options->progress(work.options->progressUserData, work.blocks_done,
                                   work.total_blocks);
        }
    }
}

}  // namespace

std::uint32_t astc_band_rows(std::uint32_t rows_left, std::uint32_t across,
                             std::uint32_t level_rows, std::uint64_t blocks_done,
                             double elapsed_seconds, std::uint32_t workers) {
    if (rows_left == 0) {
        return 0;
    }
    std::uint64_t rows = 0;
    if (blocks_done == 0) {
        // Nothing measured yet: a small first band, whose time sizes the next; with several
        // workers, at least the whole rows of one task each, and no more, since a row more
        // would start a second round of tasks for a few workers while the others wait. A short
        // level is one band.
        const std::uint64_t workers_at_least_1 = workers < 1 ? 1 : workers;
        const std::uint64_t across_at_least_1 = across < 1 ? 1 : across;
        const std::uint64_t one_band_blocks =
            std::uint64_t{k_astc_one_band_rounds} * k_astc_task_blocks * workers_at_least_1;
        const std::uint64_t one_task_each =
            workers > 1 ? k_astc_task_blocks * workers_at_least_1 / across_at_least_1 : 0;
        rows = (std::uint64_t{level_rows} + k_astc_first_band_parts - 1) / k_astc_first_band_parts;
        rows = rows > one_task_each ? rows : one_task_each;
        if (std::uint64_t{rows_left} * across <= one_band_blocks) {
            rows = rows_left;
        }
    } else if (elapsed_seconds <= 0.0) {
        rows = rows_left;
    } else {
        // The rows the workers are expected to finish in k_astc_band_seconds at the rate so far.
        const double blocks = static_cast<double>(blocks_done) / elapsed_seconds *
                              k_astc_band_seconds;
        const double wanted = blocks / static_cast<double>(across < 1 ? 1 : across);
        rows = wanted >= static_cast<double>(rows_left)
                   ? rows_left
                   : static_cast<std::uint64_t>(std::ceil(wanted));
    }
    rows = rows < 1 ? 1 : rows;
    // A remainder shorter than half a band would be one more band end for little progress.
    if (rows >= rows_left || rows_left - rows < rows / 2) {
        rows = rows_left;
    }
    return static_cast<std::uint32_t>(rows);
}

std::uint32_t astc_band_rows_arriving(std::uint32_t planned, std::uint32_t rows_left,
                                      std::uint32_t level_rows, std::uint32_t rows_ready_ahead) {
    const std::uint32_t least = (level_rows + k_astc_first_band_parts - 1) / k_astc_first_band_parts;
    std::uint32_t rows = rows_ready_ahead > least ? rows_ready_ahead : least;
    rows = rows < planned ? rows : planned;
    if (rows >= rows_left || rows_left - rows < rows / 2) {
        rows = rows_left;
    }
    return rows;
}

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
                        const EncodeOptions& options, bx::Error& err, AstcBlockSize block) {
    // 2D blocks, no weighting flags, as astcenc's -cl / -cs with a preset set them up. The
    // context only ever decodes what it encoded itself, which keeps its tables (and its set-up
    // time) small.
    astcenc_config config{};
    if (astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, block.width,
                            block.height, 1, quality, ASTCENC_FLG_SELF_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS) {
        err.setError(k_error_code, "Unable to initialize astc config!");
        return false;
    }

    AstcWork work{};
    work.block = block;
    work.levels = levels;
    work.level_count = count;
    work.total_blocks = 0;
    bool fits = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t blocks =
            block_count(levels[i].width, levels[i].height, block.width, block.height);
        fits = fits && levels[i].dst_size >= blocks * 16;
        work.total_blocks += blocks;
    }

    // The context is made for every worker asked for before any thread starts, so that the
    // encoder's large allocation comes first. Threads that then fail to start leave thread
    // indices unused, which the encoder allows (any subset of them may compress).
    // An ASTC block costs far more than the blocks k_min_blocks_per_worker was set for, and more
    // the more texels it has: the worker count weighs a 4x4 block as k_astc_block_weight of
    // them and a larger one by its texels, so that a 256 x 256 picture gets a worker per CPU as
    // astcenc -j N gives it (at 1024 blocks a worker it took two to three times astcenc's time;
    // with the weight, within about 15 % on this machine under load).
    const std::uint64_t texel_weighted_blocks =
        work.total_blocks * block.width * block.height * k_astc_block_weight / 16;
    const std::uint32_t workers =
        choose_workers(options.numWorkers, texel_weighted_blocks, work.total_blocks);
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
    work.workers = team.size();
    work.options = &options;
    work.rows_ready = options.rowsReady;
    work.levels_ready = options.levelsReady;
    if (pthread_barrier_init(&work.band_end, nullptr, team.size()) != 0) {
        err.setError(k_error_code, "Unable to compress astc image!");
        return false;
    }
    work.band = next_band(work, AstcBand{0, 0, 0});
    // The rate is measured from the first band's start, once its rows are there.
    const bool first_rows = wait_for_band_rows(work, work.band);
    work.waited_seconds = 0.0;
    work.start = monotonic_now();
    if (first_rows) {
        team.run(&compress_bands, &work);
    }
    pthread_barrier_destroy(&work.band_end);
    if (work.rows_missing) {
        err.setError(k_error_code, k_rows_missing_message);
        return false;
    }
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
