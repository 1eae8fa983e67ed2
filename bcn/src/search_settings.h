#pragma once

// Every knob of the BC1/BC3/BC4/BC5 searches in one place, one row per effort. Figures were
// measured on photographs, microscope pictures and game art (PSNR against one-core time).

namespace tarnwick::bcn {

struct SearchSettings {
    // Colour (BC1, and BC3's colour half).
    // Exhaustive cluster fit along the principal axis (every split of the sorted texels into
    // consecutive runs, one per palette entry); without it the endpoints start at the two
    // texels furthest apart along the axis.
    bool cluster_fit;
    // How many of the best splits (by their unquantised least-squares error) get the
    // per-channel code search below for their own palette positions, and are measured
    // exactly. (Every tile also tries its mean colour's solid fit, and equal colours never
    // split.)
    int split_trials;
    // Cluster fits after the first, each along the line of the best endpoints so far (the
    // texels sort differently along it than along the principal axis), while the fit's summed
    // squared error is above axis_min_error: blocks already close gain next to nothing.
    int axis_rounds;
    int axis_min_error;
    // Ends tried on a grid along the principal axis: this many positions for each end, a
    // quarter of the texels' extent apart (at least 4), centred on the extremes (0: none).
    int grid_steps;
    // BC3's colour half has no three-colour palette to try: it spends that time on more splits
    // and a finer grid instead.
    int four_only_split_trials;
    int four_only_grid_steps;
    int four_only_axis_rounds;
    // Whether opaque BC1 blocks also try the three-colour palette (two endpoints and their
    // midpoint; the fourth index, black, is never used for them).
    bool three_colour;
    // Grid steps of the three-colour search, and the four-colour error at or below which it
    // is not tried (it seldom beats a close four-colour fit).
    int three_colour_grid;
    int three_colour_min_error;
    // With the three-colour black read opaque: how many darkness levels (texels whose largest
    // channel lies below 24, 48, 80, 120) are tried as texels left to black, the others fitted
    // with the three colours on their own.
    int black_levels;
    // Rounds of the per-channel search at most: with the texels kept at their palette
    // positions, every pair of codes within `channel_radius` of each channel's least-squares
    // ends, measured exactly (a channel's error depends on its own two codes only).
    int refit_rounds;
    int channel_radius;
    // Passes of the local search (every endpoint channel one code up and down, the best move
    // taken) at most.
    int polish_passes;

    // One channel (BC4, BC5, BC3's alpha): the endpoints tried for the eight-value palette lie
    // within `outer` codes outside and `inner` codes inside the channel's least and greatest
    // value; likewise for the six-value palette, around the values that 0 and 255 do not hold
    // and around the extremes themselves.
    int channel_outer;
    int channel_inner;
    // Whether the six-value palette is tried on tiles with no value at 0 or 255 (it rarely
    // wins there: six steps across the same span are coarser than eight).
    bool six_everywhere;
    // Passes of the local search on the endpoints (each one code up and down, best taken) after
    // the window, starting from its winner.
    int channel_polish;
};

constexpr SearchSettings k_search_settings[3] = {
    // fastest
    {true, 1, 0, 0, 0, 1, 0, 0, false, 0, 0, 1, 1, 1, 1, 0, 1, false, 1},
    // default
    {true, 4, 0, 4000, 6, 8, 8, 2, true, 0, 40, 3, 2, 3, 2, 0, 5, false, 8},
    // highest
    {true, 8, 1, 0, 8, 16, 10, 2, true, 6, 0, 4, 4, 3, 8, 3, 6, true, 16},
};

}  // namespace tarnwick::bcn
