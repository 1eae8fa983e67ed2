#include "mip_resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mip_kernel.h"
#include "srgb_tables.h"
#include "worker_count.h"
#include "worker_team.h"

namespace bimg::detail {
namespace {

// Output tiles: tall enough that the source rows shared with the tile above (the kernel's
// reach) are a small part of the work, narrow enough that a worker's row sums stay small
// (at most 20 rows x 64 columns x 8 sums of 8 bytes: 80 KiB).
constexpr std::uint32_t k_tile_rows = 64;
constexpr std::uint32_t k_tile_columns = 64;
// Fewest output texels that make an extra worker worth its start-up and its row sums.
constexpr std::uint64_t k_min_texels_per_worker = 65536;

// Channels of a horizontal sum. Weighted: colour x alpha (3), alpha, plain colour (3) for
// footprints that are wholly transparent, and alpha under the kernel's absolute weights, which
// is 0 exactly when every texel the kernel touches is transparent. Plain: colour (3), alpha.
constexpr std::size_t k_weighted_channels = 8;
constexpr std::size_t k_plain_channels = 4;

enum class ColourMode : std::uint8_t { Linear, Srgb, Normal };

// A total of two passes of weights: values are in units of 1 << (2 * k_mip_weight_bits).
constexpr int k_total_shift = 2 * k_mip_weight_bits;

std::int64_t divide_rounded(std::int64_t numerator, std::int64_t denominator) {
    if (numerator <= 0) {
        return 0;
    }
    return (numerator + denominator / 2) / denominator;
}

std::uint32_t clamp_to(std::int64_t value, std::int64_t top) {
    return static_cast<std::uint32_t>(value < 0 ? 0 : (value > top ? top : value));
}

struct Resample {
    const std::uint8_t* src;
    std::uint32_t src_width;
    std::uint8_t* dst;
    std::uint32_t dst_width;
    std::uint32_t dst_height;
    AxisTaps x_taps;
    AxisTaps y_taps;
    ColourMode mode;
    bool weighted;
    std::size_t channels;
    std::uint16_t to_work[256];  // stored 8-bit colour -> 16-bit working value
    std::uint32_t tiles_across;
    std::uint32_t tile_count;
    std::atomic<std::uint32_t> next_tile{0};
};

// Horizontal sums of source row `row` for output columns [x0, x1) into sums (channels each).
void sum_row(const Resample& r, std::uint32_t row, std::uint32_t x0, std::uint32_t x1,
             std::int64_t* sums) {
    const std::uint8_t* line = r.src + std::size_t{row} * r.src_width * 4;
    for (std::uint32_t x = x0; x < x1; ++x) {
        std::int64_t* s = sums + std::size_t{x - x0} * r.channels;
        for (std::size_t c = 0; c < r.channels; ++c) {
            s[c] = 0;
        }
        const AxisTap* tap = r.x_taps.taps.data() + r.x_taps.first[x];
        const AxisTap* end = r.x_taps.taps.data() + r.x_taps.first[x + 1];
        if (r.weighted) {
            for (; tap != end; ++tap) {
                const std::uint8_t* texel = line + std::size_t{tap->index} * 4;
                const std::int64_t w = tap->weight;
                const std::int64_t a = texel[3];
                const std::int64_t v0 = r.to_work[texel[0]];
                const std::int64_t v1 = r.to_work[texel[1]];
                const std::int64_t v2 = r.to_work[texel[2]];
                const std::int64_t wa = w * a;
                s[0] += wa * v0;
                s[1] += wa * v1;
                s[2] += wa * v2;
                s[3] += wa;
                s[4] += w * v0;
                s[5] += w * v1;
                s[6] += w * v2;
                s[7] += (w < 0 ? -w : w) * a;
            }
        } else {
            for (; tap != end; ++tap) {
                const std::uint8_t* texel = line + std::size_t{tap->index} * 4;
                const std::int64_t w = tap->weight;
                s[0] += w * r.to_work[texel[0]];
                s[1] += w * r.to_work[texel[1]];
                s[2] += w * r.to_work[texel[2]];
                s[3] += w * texel[3];
            }
        }
    }
}

std::uint8_t encode_colour(const Resample& r, std::uint32_t value) {
    if (r.mode == ColourMode::Srgb) {
        // The correctly rounded 8-bit code: how many code midpoints lie at or below value.
        const std::uint16_t* t = k_linear16_to_srgb_threshold;
        return static_cast<std::uint8_t>(std::upper_bound(t, t + 255, value) - t);
    }
    return static_cast<std::uint8_t>((value * 2 + 257) / 514);  // value / 257, rounded
}

// Renormalises a filtered tangent-space normal (16-bit working values, 0..65535 for -1..1) and
// stores it as 8-bit x, y, z. A vector that averaged out to nothing points straight out.
void store_normal(const std::uint32_t v[3], std::uint8_t* texel) {
    double n[3];
    for (int c = 0; c < 3; ++c) {
        n[c] = static_cast<double>(v[c]) / 65535.0 * 2.0 - 1.0;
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
        texel[c] = static_cast<std::uint8_t>(stored < 0.0 ? 0.0 : (stored > 255.0 ? 255.0 : stored));
    }
}

// The vertical sum of one output texel, turned back into RGBA8.
void store_texel(const Resample& r, const std::int64_t* acc, std::uint8_t* texel) {
    constexpr std::int64_t one = std::int64_t{1} << k_total_shift;
    const std::int64_t alpha = acc[3];
    std::uint32_t v[3];
    if (r.weighted && acc[7] > 0 && alpha > 0) {
        for (int c = 0; c < 3; ++c) {
            v[c] = clamp_to(divide_rounded(acc[c], alpha), 65535);
        }
    } else {
        const std::int64_t* plain = r.weighted ? acc + 4 : acc;
        for (int c = 0; c < 3; ++c) {
            v[c] = clamp_to(divide_rounded(plain[c], one), 65535);
        }
    }
    if (r.mode == ColourMode::Normal) {
        store_normal(v, texel);
    } else {
        for (int c = 0; c < 3; ++c) {
            texel[c] = encode_colour(r, v[c]);
        }
    }
    texel[3] = static_cast<std::uint8_t>(clamp_to(divide_rounded(alpha, one), 255));
}

// Row sums of one worker: a few source rows of one tile's width, reused while the tile's
// output rows still need them.
struct RowCache {
    std::vector<std::uint32_t> rows;  // source row held by each slot, or k_empty
    std::vector<std::int64_t> sums;   // slots x tile columns x channels
    std::vector<std::uint8_t> wanted;
    static constexpr std::uint32_t k_empty = UINT32_MAX;
};

void resample_tile(const Resample& r, std::uint32_t tile, RowCache& cache,
                   std::vector<std::int64_t>& acc) {
    const std::uint32_t x0 = (tile % r.tiles_across) * k_tile_columns;
    const std::uint32_t x1 = std::min(x0 + k_tile_columns, r.dst_width);
    const std::uint32_t y0 = (tile / r.tiles_across) * k_tile_rows;
    const std::uint32_t y1 = std::min(y0 + k_tile_rows, r.dst_height);
    const std::size_t columns = x1 - x0;
    const std::size_t stride = columns * r.channels;
    std::fill(cache.rows.begin(), cache.rows.end(), RowCache::k_empty);

    for (std::uint32_t y = y0; y < y1; ++y) {
        const AxisTap* taps = r.y_taps.taps.data() + r.y_taps.first[y];
        const std::size_t count = r.y_taps.first[y + 1] - r.y_taps.first[y];
        // Which slots hold rows this output row needs; then fill the others with the missing.
        std::fill(cache.wanted.begin(), cache.wanted.end(), 0);
        for (std::size_t t = 0; t < count; ++t) {
            for (std::size_t s = 0; s < cache.rows.size(); ++s) {
                if (cache.rows[s] == taps[t].index) {
                    cache.wanted[s] = 1;
                    break;
                }
            }
        }
        std::fill(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(stride), 0);
        for (std::size_t t = 0; t < count; ++t) {
            std::size_t slot = cache.rows.size();
            for (std::size_t s = 0; s < cache.rows.size(); ++s) {
                if (cache.rows[s] == taps[t].index) {
                    slot = s;
                    break;
                }
            }
            if (slot == cache.rows.size()) {
                for (std::size_t s = 0; s < cache.rows.size(); ++s) {
                    if (cache.wanted[s] == 0) {
                        slot = s;
                        break;
                    }
                }
                cache.rows[slot] = taps[t].index;
                cache.wanted[slot] = 1;
                sum_row(r, taps[t].index, x0, x1, cache.sums.data() + slot * stride);
            }
            const std::int64_t* sums = cache.sums.data() + slot * stride;
            const std::int64_t w = taps[t].weight;
            for (std::size_t i = 0; i < stride; ++i) {
                acc[i] += w * sums[i];
            }
        }
        std::uint8_t* line = r.dst + (std::size_t{y} * r.dst_width + x0) * 4;
        for (std::size_t x = 0; x < columns; ++x) {
            store_texel(r, acc.data() + x * r.channels, line + x * 4);
        }
    }
}

void resample_tiles(void* context, std::uint32_t /*index*/, std::uint32_t /*size*/) {
    Resample& r = *static_cast<Resample*>(context);
    RowCache cache;
    cache.rows.assign(r.y_taps.max_taps, RowCache::k_empty);
    cache.wanted.assign(r.y_taps.max_taps, 0);
    cache.sums.assign(std::size_t{r.y_taps.max_taps} * k_tile_columns * r.channels, 0);
    std::vector<std::int64_t> acc(std::size_t{k_tile_columns} * r.channels, 0);
    for (;;) {
        const std::uint32_t tile = r.next_tile.fetch_add(1, std::memory_order_relaxed);
        if (tile >= r.tile_count) {
            break;
        }
        resample_tile(r, tile, cache, acc);
    }
}

bool is_opaque(const std::uint8_t* rgba, std::uint64_t texels) {
    for (std::uint64_t i = 0; i < texels; ++i) {
        if (rgba[i * 4 + 3] != 255) {
            return false;
        }
    }
    return true;
}

}  // namespace

void mip_resample(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height,
                  std::uint8_t* dst, std::uint32_t dst_width, std::uint32_t dst_height,
                  const MipOptions& options) {
    Resample r;
    r.src = src;
    r.src_width = src_width;
    r.dst = dst;
    r.dst_width = dst_width;
    r.dst_height = dst_height;
    build_axis_taps(src_width, dst_width, options.filter, options.edge, r.x_taps);
    build_axis_taps(src_height, dst_height, options.filter, options.edge, r.y_taps);
    r.mode = options.normalMap ? ColourMode::Normal
                               : (options.srgb ? ColourMode::Srgb : ColourMode::Linear);
    // Over an opaque picture alpha weighting gives the plain average; a normal's direction does
    // not depend on how visible it is.
    r.weighted = r.mode != ColourMode::Normal &&
                 !is_opaque(src, std::uint64_t{src_width} * src_height);
    r.channels = r.weighted ? k_weighted_channels : k_plain_channels;
    for (std::uint32_t c = 0; c < 256; ++c) {
        r.to_work[c] = r.mode == ColourMode::Srgb ? k_srgb_to_linear16[c]
                                                  : static_cast<std::uint16_t>(c * 257);
    }
    r.tiles_across = (dst_width + k_tile_columns - 1) / k_tile_columns;
    r.tile_count = r.tiles_across * ((dst_height + k_tile_rows - 1) / k_tile_rows);

    // The team is sized as the encoders size theirs (k_min_blocks_per_worker units of work per
    // worker), with a unit here of the texels that make a worker worth it.
    const std::uint64_t units = std::uint64_t{dst_width} * dst_height * k_min_blocks_per_worker /
                                k_min_texels_per_worker;
    WorkerTeam team(choose_workers(options.numWorkers, units, r.tile_count));
    team.run(&resample_tiles, &r);
}

}  // namespace bimg::detail
