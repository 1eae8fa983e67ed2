#include "encode/bcn_encode.h"

#include <bcn/bcn.h>
#include <bimg/rows_ready.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "mips/mip_coverage.h"
#include "workers/worker_count.h"
#include "workers/worker_team.h"

namespace bimg::detail {
namespace {

namespace bcn = tarnwick::bcn;

constexpr double k_default_bc1_cutoff = 0.5;  // alpha 128 and above stays opaque

bcn::BlockFormat block_format(TextureFormat::Enum format) {
    switch (format) {
        case TextureFormat::BC3:
            return bcn::BlockFormat::BC3;
        case TextureFormat::BC4:
            return bcn::BlockFormat::BC4;
        case TextureFormat::BC5:
            return bcn::BlockFormat::BC5;
        default:
            break;
    }
    return bcn::BlockFormat::BC1;
}

bcn::Effort effort(Quality::Enum quality) {
    switch (quality) {
        case Quality::Fastest:
            return bcn::Effort::Fastest;
        case Quality::Highest:
            return bcn::Effort::Highest;
        case Quality::Default:
            break;
    }
    return bcn::Effort::Default;
}

// Shared by the workers of one encode: each takes the next block row of the queue (the rows of
// level 0, then those of level 1, ...) until none is left.
struct BcnWork {
    const LevelSpan* levels;
    std::uint32_t level_count;
    std::vector<std::uint64_t> first_row;  // queue position of each level's row 0, then the end
    std::uint64_t total_blocks;
    bcn::BlockFormat format;
    bcn::BlockOptions block_options;
    bool normal_map;  // BC5: store x and y of the renormalised vector
    const EncodeOptions* options;
    std::atomic<std::uint64_t> next_row{0};
    std::atomic<std::uint64_t> blocks_done{0};
    std::atomic<bool> failed{false};
};

// x, y, z of a texel from [0, 255] to [-1, 1] (the mip filter's mapping), renormalised and
// stored back as 8-bit values in the texel's R, G and B; alpha stays. A vector of no length
// points straight out.
void renormalise(std::uint8_t* texel) {
    double n[3];
    for (int c = 0; c < 3; ++c) {
        n[c] = static_cast<double>(texel[c]) / 255.0 * 2.0 - 1.0;
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length < 1e-6) {
        n[0] = 0.0;
        n[1] = 0.0;
        n[2] = 1.0;
    } else {
        for (double& c : n) {
            c /= length;
        }
    }
    for (int c = 0; c < 3; ++c) {
        const double stored = std::floor((n[c] * 0.5 + 0.5) * 255.0 + 0.5);
        texel[c] =
            static_cast<std::uint8_t>(stored < 0.0 ? 0.0 : (stored > 255.0 ? 255.0 : stored));
    }
}

// Encodes block row `row` of span. A normal map's rows are renormalised into `scratch` first
// (the band of at most 4 texel rows is a picture of its own whose blocks are those of the whole
// picture: only the last band meets the bottom edge).
bool encode_block_row(const BcnWork& work, const LevelSpan& span, std::uint32_t row,
                      std::vector<std::uint8_t>& scratch) {
    if (!work.normal_map) {
        return bcn::encode_block_rows(work.format, work.block_options, span.src, span.width,
                                      span.height, row, 1, span.dst, span.dst_size);
    }
    const std::uint32_t first = row * 4;
    const std::uint32_t rows = span.height - first < 4 ? span.height - first : 4;
    const std::size_t row_bytes = std::size_t{span.width} * 4;
    scratch.assign(span.src + first * row_bytes, span.src + (first + rows) * row_bytes);
    for (std::size_t i = 0; i < scratch.size(); i += 4) {
        renormalise(&scratch[i]);
    }
    const std::size_t row_blocks_bytes =
        std::size_t{(span.width + 3) / 4} * bcn::block_bytes(work.format);
    const std::size_t offset = row_blocks_bytes * row;
    if (offset + row_blocks_bytes > span.dst_size) {
        return false;
    }
    return bcn::encode_block_rows(work.format, work.block_options, scratch.data(), span.width, rows,
                                  0, 1, span.dst + offset, row_blocks_bytes);
}

void encode_rows(void* opaque, std::uint32_t index, std::uint32_t /*size*/) {
    BcnWork& work = *static_cast<BcnWork*>(opaque);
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
        // Rows still arriving: the block row reads texel rows up to 4r + 3, cut at the picture's
        // bottom. Lower levels still being made: this one must be complete. After a failure the
        // queue is drained unread.
        bool ready = true;
        if (level == 0 && work.options->rowsReady != nullptr) {
            const std::uint64_t needed = std::uint64_t{level_row} * 4 + 4;
            ready = work.options->rowsReady->wait(
                static_cast<std::uint32_t>(needed < span.height ? needed : span.height));
        } else if (level > 0 && work.options->levelsReady != nullptr) {
            ready = work.options->levelsReady->wait(level);
        }
        if (!ready) {
            work.failed.store(true, std::memory_order_relaxed);
            work.next_row.store(rows, std::memory_order_relaxed);
            break;
        }
        if (!encode_block_row(work, span, level_row, scratch)) {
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

bool bcn_encode_levels(const LevelSpan* levels, std::uint32_t count, TextureFormat::Enum format,
                       Quality::Enum quality, const EncodeTexels& texels,
                       const EncodeOptions& options) {
    BcnWork work{};
    work.levels = levels;
    work.level_count = count;
    work.first_row.assign(std::size_t{count} + 1, 0);
    work.total_blocks = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        work.first_row[i + 1] = work.first_row[i] + (levels[i].height + 3) / 4;
        work.total_blocks += block_count(levels[i].width, levels[i].height);
    }
    work.format = block_format(format);
    work.block_options.effort = effort(quality);
    if (format == TextureFormat::BC1 && texels.bc1Alpha == Bc1Alpha::PunchThrough) {
        const double cutoff = texels.alphaCutoff > 0.0 && texels.alphaCutoff < 1.0
                                  ? texels.alphaCutoff
                                  : k_default_bc1_cutoff;
        // The same cut as the mip levels' alpha test: alpha / 255 >= cutoff stays opaque.
        work.block_options.punch_through_below =
            static_cast<std::uint8_t>(alpha_test_threshold(cutoff));
    } else if (format == TextureFormat::BC1) {
        // RGB_S3TC_DXT1 reads a three-colour block's fourth entry as opaque black.
        work.block_options.opaque_black = true;
    }
    work.normal_map = format == TextureFormat::BC5 && texels.normalMap;
    work.options = &options;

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
