#include "bc7_encode.h"

#include <bc7/bc7.h>

#include <atomic>

#include "worker_count.h"
#include "worker_team.h"

namespace bimg::detail {
namespace {

// Shared by the workers of one picture: each takes the next block row until none is left.
struct Bc7Work {
    const std::uint8_t* src;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rows;
    std::uint8_t* dst;
    std::size_t dst_size;
    const EncodeOptions* options;
    std::atomic<std::uint32_t> next_row{0};
    std::atomic<std::uint64_t> blocks_done{0};
    std::atomic<bool> failed{false};
};

void encode_rows(void* opaque, std::uint32_t index, std::uint32_t /*size*/) {
    Bc7Work& work = *static_cast<Bc7Work*>(opaque);
    const std::uint64_t across = (std::uint64_t{work.width} + 3) / 4;
    const std::uint64_t total = across * work.rows;
    for (;;) {
        const std::uint32_t row = work.next_row.fetch_add(1, std::memory_order_relaxed);
        if (row >= work.rows) {
            break;
        }
        if (!tarnwick::bc7::encode_block_rows(work.src, work.width, work.height, row, 1,
                                              work.dst, work.dst_size)) {
            work.failed.store(true, std::memory_order_relaxed);
        }
        const std::uint64_t done =
            work.blocks_done.fetch_add(across, std::memory_order_relaxed) + across;
        if (index == 0 && work.options->progress != nullptr) {
            work.options->progress(work.options->progressUserData, done, total);
        }
    }
}

}  // namespace

bool bc7_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                      std::uint32_t width, std::uint32_t height, const EncodeOptions& options) {
    Bc7Work work{};
    work.src = src;
    work.width = width;
    work.height = height;
    work.rows = (height + 3) / 4;
    work.dst = dst;
    work.dst_size = dst_size;
    work.options = &options;
    const std::uint64_t blocks = (std::uint64_t{width} + 3) / 4 * work.rows;

    WorkerTeam team(choose_workers(options.numWorkers, blocks, work.rows));
    team.run(&encode_rows, &work);
    if (work.failed.load(std::memory_order_relaxed)) {
        return false;
    }
    // The calling thread may have taken its last row before others finished theirs.
    if (options.progress != nullptr) {
        options.progress(options.progressUserData, blocks, blocks);
    }
    return true;
}

}  // namespace bimg::detail
