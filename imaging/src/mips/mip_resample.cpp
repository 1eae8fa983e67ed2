#include "mips/mip_resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mips/mip_kernel.h"
#include "mips/mip_sums.h"
#include "mips/normal_vector.h"
#include "mips/srgb_encode.h"
#include "workers/worker_count.h"
#include "workers/worker_team.h"

namespace bimg::detail {
namespace {

// Output tiles: tall enough that the source rows shared with the tile above (the kernel's
// reach) are a small part of the work, narrow enough that a worker's row sums stay small
// (at most 20 rows x 64 columns x 8 sums of 8 bytes: 80 KiB).
constexpr std::uint32_t k_tile_rows = 64;
constexpr std::uint32_t k_tile_columns = 64;
// The kernel's negative lobes take a texel past the range (alpha below 0 beside a hole, colour
// above white beside a dark edge); clamping it alone adds the clipped amount to the level, and
// a chain compounds the gain. The clipped amount is handed to the texels within k_reach of the
// clipped one instead, in proportion to the room each has, so a level keeps the mean of the
// level above (alpha-weighted levels keep their alpha's mean, opaque ones their colours').
// Each tile also works out the texels within k_margin beyond its edges (their clipped amounts
// and the room around those), so tiles agree on every figure and the bytes never depend on the
// tiling or the worker count. A reach of 2 spread the mass further and lost 3 dB of level 1
// against the box chain's low frequencies; 1 gained at every level.
constexpr std::uint32_t k_reach = 1;
constexpr std::uint32_t k_margin = 2 * k_reach;
constexpr std::uint32_t k_span = k_tile_columns + 2 * k_margin;
// Fewest output texels that make an extra worker worth its start-up and its row sums.
constexpr std::uint64_t k_min_texels_per_worker = 65536;

// Doubles per source texel and per sum. A pass of sums adds up either premultiplied values
// (colour x alpha (3), alpha), from which a weighted level's colour is an average under alpha,
// or plain ones (colour (3), alpha): an opaque level's or a normal map's, and a weighted level's
// colour where the alpha of a footprint sums to 0 or less (wholly transparent, or the lobes'
// ringing beside a hole), which a second pass works out for the rows that have such texels.
constexpr std::size_t k_channels = 4;

enum class ColourMode : std::uint8_t { Linear, Srgb, Normal };

// A total of two passes of weights: values are in units of 1 << (2 * k_mip_weight_bits).
constexpr int k_total_shift = 2 * k_mip_weight_bits;
// Exact: a power of two, so sums scaled by it lose nothing.
constexpr double k_one_over_total = 1.0 / static_cast<double>(std::int64_t{1} << k_total_shift);

constexpr std::uint32_t k_top16 = 65535;

// numerator / denominator rounded half up, clamped to [0, 65535] (0 for a numerator of 0 or
// less), for denominator > 0; one_over is 1.0 / denominator. The product is within one of the
// exact quotient below 65536, and one multiplication puts it right: the figure an integer
// division gives, for a fraction of its time (three of these share one double division).
std::uint32_t divide_rounded_clamped(std::int64_t numerator, std::int64_t denominator,
                                     double one_over) {
    if (numerator <= 0) {
        return 0;
    }
    const std::int64_t rounded = numerator + denominator / 2;
    if (rounded >= denominator * (std::int64_t{k_top16} + 1)) {
        return k_top16;
    }
    auto quotient = static_cast<std::int64_t>(static_cast<double>(rounded) * one_over);
    const std::int64_t rest = rounded - quotient * denominator;
    if (rest < 0) {
        --quotient;
    } else if (rest >= denominator) {
        ++quotient;
    }
    return static_cast<std::uint32_t>(quotient);
}

struct Resample {
    const std::uint8_t* src;
    std::uint32_t src_width;
    std::uint32_t src_height;
    std::uint8_t* dst;
    std::uint32_t dst_width;
    std::uint32_t dst_height;
    AxisTaps x_taps;
    AxisTaps y_taps;
    ColourMode mode;
    bool weighted;
    bool wide;  // mip_sums.h's AVX2 kernels convert, sum, divide and round
    // Stored 8-bit colour -> 16-bit working value, and 8-bit alpha, as doubles: a row is
    // converted by look-ups alone.
    double to_work[256];
    double alpha_value[256];
    std::uint32_t tiles_across;
    std::uint32_t tile_count;
    std::atomic<std::uint32_t> next_tile{0};
    // Per column of tiles: the source texels its outputs (margins included) read (sorted, each
    // once), and for every horizontal tap of those outputs its position in that list, so that a
    // source row is converted to working values once per tile instead of once per tap.
    std::vector<std::uint32_t> tile_sources;        // all columns' lists, one after another
    std::vector<std::uint32_t> tile_sources_first;  // tiles_across + 1 offsets into it
    std::vector<std::uint32_t> tap_local;           // per column of tiles, per horizontal tap
    std::vector<std::uint32_t> tap_local_first;     // tiles_across offsets into it
    std::vector<double> tap_weight;                 // per horizontal tap
    // The horizontal taps most output columns share (an exact halving's, away from the
    // edges): their weights, and per output column whether it has these weights on source
    // texels side by side, which the AVX2 sums take without looking up each tap.
    std::vector<double> shared_weights;
    std::vector<std::uint8_t> shares_taps;
};

// Arithmetic is done in doubles holding exact integers: every product and sum here stays below
// 2^53 (8-bit alpha x 16-bit colour x two passes of 14-bit weights whose absolute values sum to
// under 1.417 each for the chain's filters, as the tests check), so the results are the integers
// exact arithmetic gives, whatever the order of operations, vector width or instruction set,
// and the loops vectorise.

// Working values of the source texels column `tx` of tiles reads from row `row`, into values:
// premultiplied (colour x alpha) or plain.
void convert_row(const Resample& r, bool premultiplied, std::uint32_t row, std::uint32_t tx,
                 double* values) {
    const std::uint8_t* line = r.src + std::size_t{row} * r.src_width * 4;
    const std::uint32_t* source = r.tile_sources.data() + r.tile_sources_first[tx];
    const std::uint32_t count = r.tile_sources_first[tx + 1] - r.tile_sources_first[tx];
    // Two rows down is what the next output row reads (a halving reads two new rows per output
    // row): ask for it while this one is summed.
    if (row + 2 < r.src_height && count > 0) {
        const std::uint8_t* next = line + std::size_t{r.src_width} * 8;
        const std::uint8_t* from = next + std::size_t{source[0]} * 4;
        const std::uint8_t* to = next + std::size_t{source[count - 1]} * 4;
        for (const std::uint8_t* at = from; at <= to; at += 64) {
            __builtin_prefetch(at);
        }
    }
    if (r.wide) {
        mip_convert_row_wide(line, source, count, premultiplied,
                             r.mode == ColourMode::Srgb ? r.to_work : nullptr, values);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* texel = line + std::size_t{source[i]} * 4;
        double* v = values + std::size_t{i} * k_channels;
        const double a = r.alpha_value[texel[3]];
        const double scale = premultiplied ? a : 1.0;
        v[0] = scale * r.to_work[texel[0]];
        v[1] = scale * r.to_work[texel[1]];
        v[2] = scale * r.to_work[texel[2]];
        v[3] = a;
    }
}

// Horizontal sums of one converted source row for output columns [x0, x1) into sums; local[t -
// tap_base] is tap t's position among the converted texels.
void sum_row(const Resample& r, const double* values, const std::uint32_t* local,
             std::uint32_t tap_base, std::uint32_t x0, std::uint32_t x1, double* sums) {
    if (r.wide) {
        const SharedTaps shared{r.shared_weights.data(),
                                static_cast<std::uint32_t>(r.shared_weights.size()),
                                r.shares_taps.data() + x0};
        mip_row_sums_wide(values, r.x_taps.first.data() + x0, x1 - x0, local, tap_base,
                          r.tap_weight.data(), shared, sums);
        return;
    }
    for (std::uint32_t x = x0; x < x1; ++x) {
        double* s = sums + std::size_t{x - x0} * k_channels;
        const std::uint32_t t0 = r.x_taps.first[x];
        const std::uint32_t t1 = r.x_taps.first[x + 1];
        // Two taps at a time into two sets of sums: the additions of one tap need not wait
        // for the other's (the order of exact additions does not matter).
        double even[k_channels] = {};
        double odd[k_channels] = {};
        std::uint32_t t = t0;
        for (; t + 1 < t1; t += 2) {
            const double* v = values + std::size_t{local[t - tap_base]} * k_channels;
            const double* u = values + std::size_t{local[t + 1 - tap_base]} * k_channels;
            const double w = r.tap_weight[t];
            const double x_w = r.tap_weight[t + 1];
            for (std::size_t c = 0; c < k_channels; ++c) {
                even[c] += w * v[c];
                odd[c] += x_w * u[c];
            }
        }
        if (t < t1) {
            const double* v = values + std::size_t{local[t - tap_base]} * k_channels;
            const double w = r.tap_weight[t];
            for (std::size_t c = 0; c < k_channels; ++c) {
                even[c] += w * v[c];
            }
        }
        for (std::size_t c = 0; c < k_channels; ++c) {
            s[c] = even[c] + odd[c];
        }
    }
}

std::uint8_t encode_colour(const Resample& r, std::uint32_t value) {
    if (r.mode == ColourMode::Srgb) {
        return linear16_to_srgb(value);
    }
    return static_cast<std::uint8_t>((value * 2 + 257) / 514);  // value / 257, rounded
}

// Values before the clamp, from the vertical sums of one output texel: colour in 16-bit working
// units, alpha in 8-bit steps. Plain colour and alpha are left unclamped. Weighted colour is an
// average under alpha, clamped and rounded here (only alpha carries the level's mass there);
// returns false where alpha sums to 0 or less, whose colour plain_colour() gives instead.
bool raw_texel(const Resample& r, const double* sums, double* raw) {
    raw[3] = sums[3] * k_one_over_total;
    if (!r.weighted) {
        for (int c = 0; c < 3; ++c) {
            raw[c] = sums[c] * k_one_over_total;
        }
        return true;
    }
    // Exact integers already: the conversions lose nothing.
    const auto alpha = static_cast<std::int64_t>(sums[3]);
    if (alpha <= 0) {
        return false;
    }
    const double one_over = 1.0 / sums[3];
    for (int c = 0; c < 3; ++c) {
        raw[c] = divide_rounded_clamped(static_cast<std::int64_t>(sums[c]), alpha, one_over);
    }
    return true;
}

// The colour of a weighted texel whose alpha sums to 0 or less, from its plain sums: their
// average, rounded and clamped. Over one total of weights, a power of two, the scaled sum is
// exact, and so is the floor of it plus a half.
void plain_colour(const double* sums, double* raw) {
    for (int c = 0; c < 3; ++c) {
        const double v = sums[c];
        raw[c] = v <= 0.0 ? 0.0
                          : std::min(std::floor((v + 0.5 / k_one_over_total) * k_one_over_total),
                                     static_cast<double>(k_top16));
    }
}

double clamp_value(double v, double top) { return v < 0.0 ? 0.0 : (v > top ? top : v); }

// Rounds half up and clamps to [0, top] (truncation is floor here: the value is not negative).
std::uint32_t round_value(double v, double top) {
    return static_cast<std::uint32_t>(clamp_value(v, top) + 0.5);
}

// Clamps channel `channel` of the w x h values raw (4 per texel) to [0, top] and hands what the
// clamp changed to the texels within k_reach: a texel clipped up (from below 0) takes it from
// them in proportion to their values, one clipped down (from above top) gives it to them in
// proportion to their room under top, so the level's sum is what it was before the clamp. The
// results are final for the texels at least k_margin inside the window (or at the level's own
// edges, where the window ends too); a tile stores only those.
void conserve_clipped(double* raw, std::uint32_t w, std::uint32_t h, int channel, double top,
                      std::vector<double>& take, std::vector<double>& give) {
    const auto value = [raw, w, channel](std::uint32_t x, std::uint32_t y) -> double& {
        return raw[(std::size_t{y} * w + x) * 4 + static_cast<std::size_t>(channel)];
    };
    bool any_clipped = false;
    for (std::uint32_t y = 0; y < h && !any_clipped; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double v = value(x, y);
            if (v < 0.0 || v > top) {
                any_clipped = true;
                break;
            }
        }
    }
    if (!any_clipped) {
        return;  // nothing to clamp, nothing to hand on
    }
    // For each clipped texel in turn (rows top first, so every tile adds in the same order),
    // its clipped amount over the room of those it hands it to, added to their take or give.
    take.assign(std::size_t{w} * h, 0.0);
    give.assign(std::size_t{w} * h, 0.0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double v = value(x, y);
            if (v >= 0.0 && v <= top) {
                continue;
            }
            const double clipped = clamp_value(v, top) - v;
            const std::uint32_t ya = y < k_reach ? 0 : y - k_reach;
            const std::uint32_t yb = std::min(h - 1, y + k_reach);
            const std::uint32_t xa = x < k_reach ? 0 : x - k_reach;
            const std::uint32_t xb = std::min(w - 1, x + k_reach);
            double room = 0.0;
            for (std::uint32_t ny = ya; ny <= yb; ++ny) {
                for (std::uint32_t nx = xa; nx <= xb; ++nx) {
                    const double n = clamp_value(value(nx, ny), top);
                    room += clipped > 0.0 ? n : top - n;
                }
            }
            if (room <= 0.0) {
                continue;  // nobody around has room: the clamp alone
            }
            const double share = (clipped > 0.0 ? clipped : -clipped) / room;
            std::vector<double>& into = clipped > 0.0 ? take : give;
            for (std::uint32_t ny = ya; ny <= yb; ++ny) {
                for (std::uint32_t nx = xa; nx <= xb; ++nx) {
                    into[std::size_t{ny} * w + nx] += share;
                }
            }
        }
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            double& v = value(x, y);
            const double c = clamp_value(v, top);
            const std::size_t i = std::size_t{y} * w + x;
            v = c - c * take[i] + (top - c) * give[i];
        }
    }
}

// Stores `count` texels of corrected values as RGBA8; rounded holds 4 x count.
void store_row(const Resample& r, const double* raw, std::size_t count, std::uint32_t* rounded,
               std::uint8_t* texels) {
    if (r.wide) {
        mip_round_row_wide(raw, count, rounded);
    } else {
        for (std::size_t i = 0; i < count * 4; ++i) {
            rounded[i] = round_value(raw[i], i % 4 == 3 ? 255.0 : 65535.0);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t* v = rounded + i * 4;
        std::uint8_t* texel = texels + i * 4;
        if (r.mode == ColourMode::Normal) {
            store_normal(v, texel);
        } else {
            for (int c = 0; c < 3; ++c) {
                texel[c] = encode_colour(r, v[c]);
            }
        }
        texel[3] = static_cast<std::uint8_t>(v[3]);
    }
}

// Row sums of one worker: a few source rows of one tile's width (margins included), reused
// while the tile's output rows still need them, and the tile's values before the clamp.
struct RowCache {
    std::vector<std::uint32_t> rows;      // source row held by each slot, or k_empty
    std::vector<std::uint32_t> slot_of;   // per source row: the slot holding it, or k_empty
    std::vector<double> sums;             // slots x span columns x k_channels
    std::vector<double> values;           // one converted source row of the tile's sources
    std::vector<const double*> row_sums;  // per tap of the output row: its source row's sums
    std::vector<double> row_weights;      // per tap of the output row
    std::vector<std::uint8_t> wanted;
    std::vector<double> acc;             // one output row's vertical sums: span x k_channels
    std::vector<double> raw;             // span x span texels x 4 values
    std::vector<std::uint8_t> plain;     // per output row of the window: needs plain colour
    std::vector<std::uint32_t> rounded;  // one tile row's rounded values: tile columns x 4
    std::vector<double> take;  // span x span: shares of clipped neighbours' gains to give up
    std::vector<double> give;  // span x span: shares of clipped neighbours' losses to take in
    static constexpr std::uint32_t k_empty = UINT32_MAX;
};

// The columns (or rows) a tile works out: its own [lo, hi) and k_margin more each side, cut at
// the level's edges.
void widen(std::uint32_t lo, std::uint32_t hi, std::uint32_t size, std::uint32_t& wide_lo,
           std::uint32_t& wide_hi) {
    wide_lo = lo < k_margin ? 0 : lo - k_margin;
    wide_hi = std::min(size, hi + k_margin);
}

// A tile's texels [x0, x1) x [y0, y1) and the window [wx0, wx1) x [wy0, wy1) it works out.
struct Window {
    std::uint32_t tx;  // column of tiles
    std::uint32_t x0, x1, y0, y1;
    std::uint32_t wx0, wx1, wy0, wy1;
};

// One pass of sums over the window: for each of its output rows y (those whose plain[y - wy0]
// is set, when `only_plain`), the vertical sums into cache.acc, then row_done(y).
template <typename RowDone>
void sum_window(const Resample& r, const Window& w, bool premultiplied, bool only_plain,
                RowCache& cache, RowDone&& row_done) {
    const std::size_t stride = std::size_t{w.wx1 - w.wx0} * k_channels;
    // Slots are a whole span wide, so that groups of sums past the last column stay inside.
    const std::size_t slot_stride = std::size_t{k_span} * k_channels;
    const std::uint32_t* local = r.tap_local.data() + r.tap_local_first[w.tx];
    const std::uint32_t tap_base = r.x_taps.first[w.wx0];
    for (std::uint32_t& row : cache.rows) {
        if (row != RowCache::k_empty) {
            cache.slot_of[row] = RowCache::k_empty;
            row = RowCache::k_empty;
        }
    }

    for (std::uint32_t y = w.wy0; y < w.wy1; ++y) {
        if (only_plain && cache.plain[y - w.wy0] == 0) {
            continue;
        }
        const AxisTap* taps = r.y_taps.taps.data() + r.y_taps.first[y];
        const std::size_t count = r.y_taps.first[y + 1] - r.y_taps.first[y];
        // Which slots hold rows this output row needs; then fill the others with the missing.
        std::fill(cache.wanted.begin(), cache.wanted.end(), 0);
        for (std::size_t t = 0; t < count; ++t) {
            const std::uint32_t held = cache.slot_of[taps[t].index];
            if (held != RowCache::k_empty) {
                cache.wanted[held] = 1;
            }
        }
        for (std::size_t t = 0; t < count; ++t) {
            std::size_t slot = cache.slot_of[taps[t].index];
            if (slot == RowCache::k_empty) {
                slot = 0;
                while (cache.wanted[slot] != 0) {
                    ++slot;
                }
                if (cache.rows[slot] != RowCache::k_empty) {
                    cache.slot_of[cache.rows[slot]] = RowCache::k_empty;
                }
                cache.rows[slot] = taps[t].index;
                cache.slot_of[taps[t].index] = static_cast<std::uint32_t>(slot);
                cache.wanted[slot] = 1;
                convert_row(r, premultiplied, taps[t].index, w.tx, cache.values.data());
                sum_row(r, cache.values.data(), local, tap_base, w.wx0, w.wx1,
                        cache.sums.data() + slot * slot_stride);
            }
            cache.row_sums[t] = cache.sums.data() + slot * slot_stride;
            cache.row_weights[t] = taps[t].weight;
        }
        // The vertical sums, a group of sums at a time over every tap, so that each output is
        // written once and the groups' additions run side by side.
        constexpr std::size_t k_group = 8;
        constexpr std::size_t k_wide_group = 16;
        static_assert(k_span * k_channels % k_wide_group == 0, "whole groups per slot");
        if (r.wide) {
            const std::size_t length = (stride + k_wide_group - 1) / k_wide_group * k_wide_group;
            mip_column_sums_wide(cache.row_sums.data(), cache.row_weights.data(), count, length,
                                 cache.acc.data());
        } else {
            for (std::size_t i = 0; i < stride; i += k_group) {
                double group[k_group] = {};
                for (std::size_t t = 0; t < count; ++t) {
                    const double* sums = cache.row_sums[t] + i;
                    const double weight = cache.row_weights[t];
                    for (std::size_t k = 0; k < k_group; ++k) {
                        group[k] += weight * sums[k];
                    }
                }
                for (std::size_t k = 0; k < k_group; ++k) {
                    cache.acc[i + k] = group[k];
                }
            }
        }
        row_done(y);
    }
}

void resample_tile(const Resample& r, std::uint32_t tile, RowCache& cache) {
    Window w;
    w.tx = tile % r.tiles_across;
    w.x0 = w.tx * k_tile_columns;
    w.x1 = std::min(w.x0 + k_tile_columns, r.dst_width);
    w.y0 = (tile / r.tiles_across) * k_tile_rows;
    w.y1 = std::min(w.y0 + k_tile_rows, r.dst_height);
    widen(w.x0, w.x1, r.dst_width, w.wx0, w.wx1);
    widen(w.y0, w.y1, r.dst_height, w.wy0, w.wy1);
    const std::size_t columns = w.wx1 - w.wx0;

    // Premultiplied sums for a weighted level (plain ones otherwise), then plain sums for the
    // rows that have texels whose alpha sums to 0 or less.
    bool any_plain = false;
    sum_window(r, w, r.weighted, false, cache, [&](std::uint32_t y) {
        double* raw_line = cache.raw.data() + std::size_t{y - w.wy0} * columns * 4;
        std::uint8_t plain = 0;
        if (r.wide) {
            plain = mip_raw_row_wide(cache.acc.data(), columns, r.weighted, raw_line) ? 1 : 0;
        } else {
            for (std::size_t x = 0; x < columns; ++x) {
                plain |= raw_texel(r, cache.acc.data() + x * k_channels, raw_line + x * 4) ? 0 : 1;
            }
        }
        cache.plain[y - w.wy0] = plain;
        any_plain = any_plain || plain != 0;
    });
    if (any_plain) {
        sum_window(r, w, false, true, cache, [&](std::uint32_t y) {
            double* raw_line = cache.raw.data() + std::size_t{y - w.wy0} * columns * 4;
            for (std::size_t x = 0; x < columns; ++x) {
                if (!(raw_line[x * 4 + 3] > 0.0)) {
                    plain_colour(cache.acc.data() + x * k_channels, raw_line + x * 4);
                }
            }
        });
    }
    // Weighted: alpha carries the mass (colour is an average under it). Plain: the colour.
    const auto rows = w.wy1 - w.wy0;
    const auto width = static_cast<std::uint32_t>(columns);
    if (r.weighted) {
        conserve_clipped(cache.raw.data(), width, rows, 3, 255.0, cache.take, cache.give);
    } else if (r.mode != ColourMode::Normal) {
        for (int c = 0; c < 3; ++c) {
            conserve_clipped(cache.raw.data(), width, rows, c, 65535.0, cache.take, cache.give);
        }
    }
    for (std::uint32_t y = w.y0; y < w.y1; ++y) {
        const double* raw_line = cache.raw.data() + (std::size_t{y - w.wy0} * columns) * 4;
        store_row(r, raw_line + std::size_t{w.x0 - w.wx0} * 4, w.x1 - w.x0, cache.rounded.data(),
                  r.dst + (std::size_t{y} * r.dst_width + w.x0) * 4);
    }
}

void resample_tiles(void* context, std::uint32_t /*index*/, std::uint32_t /*size*/) {
    Resample& r = *static_cast<Resample*>(context);
    RowCache cache;
    cache.rows.assign(r.y_taps.max_taps, RowCache::k_empty);
    cache.slot_of.assign(r.src_height, RowCache::k_empty);
    cache.wanted.assign(r.y_taps.max_taps, 0);
    cache.row_sums.assign(r.y_taps.max_taps, nullptr);
    cache.row_weights.assign(r.y_taps.max_taps, 0.0);
    cache.sums.assign(std::size_t{r.y_taps.max_taps} * k_span * k_channels, 0.0);
    cache.acc.assign(std::size_t{k_span} * k_channels, 0.0);
    cache.raw.assign(std::size_t{k_span} * (k_tile_rows + 2 * k_margin) * 4, 0.0);
    cache.plain.assign(k_tile_rows + 2 * k_margin, 0);
    cache.rounded.assign(std::size_t{k_tile_columns} * 4, 0);
    std::uint32_t most_sources = 0;
    for (std::uint32_t tx = 0; tx < r.tiles_across; ++tx) {
        most_sources =
            std::max(most_sources, r.tile_sources_first[tx + 1] - r.tile_sources_first[tx]);
    }
    cache.values.assign(std::size_t{most_sources} * k_channels, 0.0);
    for (;;) {
        const std::uint32_t tile = r.next_tile.fetch_add(1, std::memory_order_relaxed);
        if (tile >= r.tile_count) {
            break;
        }
        resample_tile(r, tile, cache);
    }
}

// The taps of the middle output column, if they lie side by side, and which columns have the
// same weights on texels side by side.
void find_shared_taps(const AxisTaps& taps, std::vector<double>& weights,
                      std::vector<std::uint8_t>& shares) {
    const auto columns = static_cast<std::uint32_t>(taps.first.size() - 1);
    const auto side_by_side = [&taps](std::uint32_t x) {
        for (std::uint32_t t = taps.first[x] + 1; t < taps.first[x + 1]; ++t) {
            if (taps.taps[t].index != taps.taps[t - 1].index + 1) {
                return false;
            }
        }
        return true;
    };
    weights.clear();
    shares.assign(columns, 0);
    const std::uint32_t middle = columns / 2;
    if (!side_by_side(middle)) {
        return;
    }
    for (std::uint32_t t = taps.first[middle]; t < taps.first[middle + 1]; ++t) {
        weights.push_back(taps.taps[t].weight);
    }
    for (std::uint32_t x = 0; x < columns; ++x) {
        bool same = taps.first[x + 1] - taps.first[x] == weights.size() && side_by_side(x);
        for (std::uint32_t t = taps.first[x]; same && t < taps.first[x + 1]; ++t) {
            same = taps.taps[t].weight == weights[t - taps.first[x]];
        }
        shares[x] = same ? 1 : 0;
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

bool mip_wide_sums_ready() {
#if defined(TW_MIP_WIDE_SUMS)
    static const bool ready = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return ready;
#else
    return false;
#endif
}

void mip_resample(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height,
                  std::uint8_t* dst, std::uint32_t dst_width, std::uint32_t dst_height,
                  const MipOptions& options, bool allow_wide) {
    Resample r;
    r.src = src;
    r.src_width = src_width;
    r.src_height = src_height;
    r.dst = dst;
    r.dst_width = dst_width;
    r.dst_height = dst_height;
    build_axis_taps(src_width, dst_width, options.filter, options.edge, r.x_taps);
    build_axis_taps(src_height, dst_height, options.filter, options.edge, r.y_taps);
    r.mode = options.normalMap ? ColourMode::Normal
                               : (options.srgb ? ColourMode::Srgb : ColourMode::Linear);
    // Over an opaque picture alpha weighting gives the plain average; a normal's direction does
    // not depend on how visible it is.
    r.weighted =
        r.mode != ColourMode::Normal && !is_opaque(src, std::uint64_t{src_width} * src_height);
    r.wide = allow_wide && mip_wide_sums_ready();
    for (std::uint32_t c = 0; c < 256; ++c) {
        r.to_work[c] = r.mode == ColourMode::Srgb ? k_srgb_to_linear16[c] : c * 257;
        r.alpha_value[c] = c;
    }
    r.tiles_across = (dst_width + k_tile_columns - 1) / k_tile_columns;
    r.tile_count = r.tiles_across * ((dst_height + k_tile_rows - 1) / k_tile_rows);
    r.tap_weight.resize(r.x_taps.taps.size());
    for (std::size_t t = 0; t < r.x_taps.taps.size(); ++t) {
        r.tap_weight[t] = r.x_taps.taps[t].weight;
    }
    find_shared_taps(r.x_taps, r.shared_weights, r.shares_taps);
    r.tile_sources_first.assign(std::size_t{r.tiles_across} + 1, 0);
    r.tap_local_first.assign(r.tiles_across, 0);
    for (std::uint32_t tx = 0; tx < r.tiles_across; ++tx) {
        std::uint32_t x0, x1;
        widen(tx * k_tile_columns, std::min((tx + 1) * k_tile_columns, dst_width), dst_width, x0,
              x1);
        const std::size_t from = r.tile_sources.size();
        for (std::uint32_t t = r.x_taps.first[x0]; t < r.x_taps.first[x1]; ++t) {
            r.tile_sources.push_back(r.x_taps.taps[t].index);
        }
        std::sort(r.tile_sources.begin() + static_cast<std::ptrdiff_t>(from), r.tile_sources.end());
        r.tile_sources.erase(std::unique(r.tile_sources.begin() + static_cast<std::ptrdiff_t>(from),
                                         r.tile_sources.end()),
                             r.tile_sources.end());
        r.tap_local_first[tx] = static_cast<std::uint32_t>(r.tap_local.size());
        for (std::uint32_t t = r.x_taps.first[x0]; t < r.x_taps.first[x1]; ++t) {
            const auto at =
                std::lower_bound(r.tile_sources.begin() + static_cast<std::ptrdiff_t>(from),
                                 r.tile_sources.end(), r.x_taps.taps[t].index);
            r.tap_local.push_back(static_cast<std::uint32_t>(
                at - (r.tile_sources.begin() + static_cast<std::ptrdiff_t>(from))));
        }
        r.tile_sources_first[tx + 1] = static_cast<std::uint32_t>(r.tile_sources.size());
    }

    // The team is sized as the encoders size theirs (k_min_blocks_per_worker units of work per
    // worker), with a unit here of the texels that make a worker worth it.
    const std::uint64_t units =
        std::uint64_t{dst_width} * dst_height * k_min_blocks_per_worker / k_min_texels_per_worker;
    WorkerTeam team(choose_workers(options.numWorkers, units, r.tile_count));
    team.run(&resample_tiles, &r);
}

}  // namespace bimg::detail
