#include "encode/block_row_queue.h"

#include <bimg/rows_ready.h>

#include <atomic>

#include "workers/worker_count.h"
#include "workers/worker_team.h"

namespace bimg::detail {
namespace {

// Shared by the workers of one encode: each takes the next block row of the queue (the rows of
// level 0, then those of level 1, ...) until none is left.
struct QueueWork {
    const LevelSpan* levels;
    std::uint32_t level_count;
    std::vector<std::uint64_t> first_row;  // queue position of each level's row 0, then the end
    std::uint64_t total_blocks;
    const EncodeOptions* options;
    EncodeBlockRowFn encode;
    const void* user;
    std::atomic<std::uint64_t> next_row{0};
    std::atomic<std::uint64_t> blocks_done{0};
    std::atomic<bool> failed{false};
};

// Rows still arriving: the block row reads texel rows up to 4r + 3, the last one clamped to
// the picture's bottom row. Lower levels still being made: this one must be complete.
bool wait_for_row(const QueueWork& work, std::uint32_t level, std::uint32_t level_row) {
    const EncodeOptions& options = *work.options;
    if (level == 0 && options.rowsReady != nullptr) {
        const std::uint32_t height = work.levels[0].height;
        const std::uint64_t needed = std::uint64_t{level_row} * 4 + 4;
        return options.rowsReady->wait(
            static_cast<std::uint32_t>(needed < height ? needed : height));
    }
    if (level > 0 && options.levelsReady != nullptr) {
        return options.levelsReady->wait(level);
    }
    return true;
}

void encode_rows(void* opaque, std::uint32_t index, std::uint32_t /*size*/) {
    QueueWork& work = *static_cast<QueueWork*>(opaque);
    const std::uint64_t rows = work.first_row[work.level_count];
    std::vector<std::uint8_t> scratch;
    std::uint32_t level = 0;
    for (;;) {
        const std::uint64_t row = work.next_row.fetch_add(1, std::memory_order_relaxed);
        if (row >= rows) {
            break;
        }
        // Rows come in increasing order to each worker, so its level only ever moves forward.
        while (row >= work.first_row[level + 1]) {
            ++level;
        }
        const LevelSpan& span = work.levels[level];
        const auto level_row = static_cast<std::uint32_t>(row - work.first_row[level]);
        if (!wait_for_row(work, level, level_row)) {
            // The producer failed: drain the queue unread.
            work.failed.store(true, std::memory_order_relaxed);
            work.next_row.store(rows, std::memory_order_relaxed);
            break;
        }
        if (!work.encode(work.user, span, level_row, scratch)) {
            work.failed.store(true, std::memory_order_relaxed);
        }
        const std::uint64_t across = (std::uint64_t{span.width} + 3) / 4;
        const std::uint64_t done =
            work.blocks_done.fetch_add(across, std::memory_order_relaxed) + across;
        if (index == 0 && work.options->progress != nullptr) {
            work.options->progress(work.options->progressUserData, done, work.total_blocks);
        }
    }
}

}  // namespace

bool encode_block_row_queue(const LevelSpan* levels, std::uint32_t count,
                            const EncodeOptions& options, EncodeBlockRowFn encode,
                            const void* user) {
    QueueWork work{};
    work.levels = levels;
    work.level_count = count;
    work.first_row.assign(std::size_t{count} + 1, 0);
    work.total_blocks = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        work.first_row[i + 1] = work.first_row[i] + (levels[i].height + 3) / 4;
        work.total_blocks += block_count(levels[i].width, levels[i].height);
    }
    work.options = &options;
    work.encode = encode;
    work.user = user;

    WorkerTeam team(choose_workers(options.numWorkers, work.total_blocks, work.first_row[count]));
    team.run(&encode_rows, &work);
    if (work.failed.load(std::memory_order_relaxed)) {
        return false;
    }
    // The calling thread may have taken its last row before others finished theirs.
    if (options.progress != nullptr) {
        options.progress(options.progressUserData, work.total_blocks, work.total_blocks);
    }
    return true;
}

}  // namespace bimg::detail
