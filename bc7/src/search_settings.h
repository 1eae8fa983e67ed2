#pragma once

#include <cstdint>

namespace tarnwick::bc7 {

// A ratio of two integers, applied to squared errors without rounding surprises.
struct Ratio {
    std::int64_t num;
    std::int64_t den;
};

// Every knob of the encoder's search in one place, one row per kind of tile. The figures were
// measured on photographs, generated pictures and game art (PSNR against time).
struct SearchSettings {
    // How many of the best-estimated partitions get a quick fit, per mode.
    int partition_trials[8];
    // How many partitions, best by the estimate's first score, get its snapping estimate (at
    // most 16); no mode tries more partitions than this.
    int snapped;
    // Below this squared error, the modes with 5-bit endpoints at best (0, 2 and 7) cannot
    // compete: they are skipped.
    std::int64_t coarse_mode_min_error;
    // How many modes (each with its best quick fit) get a full fit: the second only within
    // `second_ratio` of the best quick error ({0, 1}: always), any later one only within
    // `refine_ratio` of it. Measured on game art and photographs, the best quick fit's mode wins
    // the full fits some 94 % of the time and the second 5 %, mostly when it was close.
    int refine;
    Ratio second_ratio;
    Ratio refine_ratio;
    // Bit r set: modes 4 and 5 try rotation r (r - 1 the colour channel swapped with alpha) on
    // opaque tiles. Without a swap, mode 5 holds an opaque tile's colour at 7 bits with 2-bit
    // indices, which mode 6 (7 bits and p-bits, 4-bit indices) nearly always beats.
    std::uint8_t opaque_rotations;
    // Of those, mode 5 tries at most `rotation_trials`, ranked by the off-axis variance of the
    // two colour channels kept together, past the first only within `rotation_ratio` of its.
    int rotation_trials;
    Ratio rotation_ratio;
    // A quick fit below `polish_ratio` times the best so far gets one pass of the local search
    // (never with a zero ratio); one beyond `bound_ratio` times the best stops early.
    Ratio polish_ratio;
    Ratio bound_ratio;
    // A full fit: least-squares rounds and local-search passes at most.
    int lsq_rounds;
    int polish_passes;
    // How many more times the local search repeats a channel move that helped, at once, before
    // going on to the next move (quick and full fits).
    int polish_steps;
};

// Rows of the table. Grey tiles (R = G = B in every real texel, whatever the alpha) come
// first: three subsets of a one-dimensional tile often fit exactly, so the shape is
// everything and they search deeper (measured on antialiased black-and-white art); their
// sharp edges also make the coarse modes worth trying sooner.
enum class TileKind : std::uint8_t { Opaque, Alpha, Grey };

constexpr int k_max_refine = 3;

constexpr SearchSettings k_search_settings[3] = {
    // opaque
    {{2, 2, 2, 1, 0, 0, 0, 2}, 8, 250, 3, {5, 4}, {5, 4}, 0xe, 2, {5, 4}, {3, 5}, {5, 4}, 3, 8, 0},
    // alpha (a tile with alpha is never opaque: every rotation). The second mode is fitted
    // fully within twice the best quick error: under a flat colour with stepped alpha (glows,
    // smoke, soft shadows) the quick fits misjudge the modes by more than a quarter, and the
    // full fit of the second is often exact (2.7 dB on a glow); on opaque tiles the same costs
    // 3-4 % of the time for under 0.02 dB.
    {{2, 2, 2, 1, 0, 0, 0, 2}, 8, 200, 3, {2, 1}, {5, 4}, 0xf, 3, {1, 1}, {3, 4}, {5, 4}, 3, 8, 0},
    // grey
    {{16, 2, 16, 2, 0, 0, 0, 2}, 16, 20, 3, {0, 1}, {3, 2}, 0xf, 3, {1, 1}, {9, 10}, {3, 2},
     1, 4, 0},
};

constexpr const SearchSettings& settings_for(TileKind kind) {
    return k_search_settings[static_cast<int>(kind)];
}

static_assert(k_search_settings[0].refine <= k_max_refine && k_search_settings[1].refine <= k_max_refine &&
                  k_search_settings[2].refine <= k_max_refine,
              "the shortlist holds k_max_refine candidates");

}  // namespace tarnwick::bc7
