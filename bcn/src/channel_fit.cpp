#include "channel_fit.h"

#include <algorithm>

#include "palette.h"

namespace tarnwick::bcn {
namespace {

// The tile's values with a weight each (0 for texels that do not count), laid out for loops of
// 16 that the compiler turns into byte-wide vector code.
struct Channel {
    std::uint8_t value[16];
    std::uint8_t weight[16];
};

// Squared error of the tile against the nearest of the eight palette values.
int palette_error(const Channel& ch, const int palette[8]) {
    std::uint8_t nearest[16];
    for (int i = 0; i < 16; ++i) nearest[i] = 255;
    for (int k = 0; k < 8; ++k) {
        const std::uint8_t p = static_cast<std::uint8_t>(palette[k]);
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t v = ch.value[i];
            const std::uint8_t d = static_cast<std::uint8_t>(v > p ? v - p : p - v);
            nearest[i] = std::min(nearest[i], d);
        }
    }
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += ch.weight[i] * nearest[i] * nearest[i];
    return sum;
}

struct Candidate {
    int r0 = 0;
    int r1 = 0;
    int error = 0x7fffffff;
};

// The block's endpoints for the low and high ends of a palette: the eight-value palette wants
// r0 > r1, the six-value one r0 <= r1.
void try_pair(const Channel& ch, int low, int high, bool eight, Candidate& best) {
    const int r0 = eight ? high : low;
    const int r1 = eight ? low : high;
    int palette[8];
    bc4_palette(r0, r1, palette);
    const int error = palette_error(ch, palette);
    if (error < best.error) best = {r0, r1, error};
}

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Every pair with low in [lo - outer, lo + inner] and high in [hi - inner, hi + outer] (within
// 0..255, low below high for the eight-value palette, at most high for the six-value one).
void search_window(const Channel& ch, int lo, int hi, bool eight, const SearchSettings& s,
                   Candidate& best) {
    const int low_first = clamp255(lo - s.channel_outer);
    const int low_last = clamp255(std::min(lo + s.channel_inner, hi));
    const int high_first = clamp255(std::max(hi - s.channel_inner, lo));
    const int high_last = clamp255(hi + s.channel_outer);
    for (int low = low_first; low <= low_last; ++low) {
        for (int high = std::max(high_first, eight ? low + 1 : low); high <= high_last; ++high) {
            try_pair(ch, low, high, eight, best);
        }
    }
}

// Each endpoint one code up or down, the best move taken, until none helps.
void polish(const Channel& ch, int passes, Candidate& best) {
    for (int pass = 0; pass < passes && best.error > 0; ++pass) {
        const Candidate start = best;
        const bool eight = start.r0 > start.r1;
        static constexpr int k_moves[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& move : k_moves) {
            const int r0 = start.r0 + move[0];
            const int r1 = start.r1 + move[1];
            if (r0 < 0 || r0 > 255 || r1 < 0 || r1 > 255 || (r0 > r1) != eight) continue;
            int palette[8];
            bc4_palette(r0, r1, palette);
            const int error = palette_error(ch, palette);
            if (error < best.error) best = {r0, r1, error};
        }
        if (best.error == start.error) break;
    }
}

}  // namespace

void encode_channel(const std::uint8_t values[16], std::uint16_t real,
                    const SearchSettings& settings, std::uint8_t block[8]) {
    Channel ch;
    int lo = 255;
    int hi = 0;
    int mid_lo = 255;  // least and greatest of the values other than 0 and 255
    int mid_hi = -1;
    for (int i = 0; i < 16; ++i) {
        const bool counts = (real >> i) & 1;
        ch.value[i] = values[i];
        ch.weight[i] = counts ? 1 : 0;
        if (!counts) continue;
        lo = std::min(lo, int{values[i]});
        hi = std::max(hi, int{values[i]});
        if (values[i] != 0 && values[i] != 255) {
            mid_lo = std::min(mid_lo, int{values[i]});
            mid_hi = std::max(mid_hi, int{values[i]});
        }
    }

    Candidate best;
    if (lo == hi) {
        // One value: both endpoints hold it exactly, every index 0.
        best = {lo, lo, 0};
    } else {
        search_window(ch, lo, hi, true, settings, best);
        const bool extremes = lo == 0 || hi == 255;
        if (best.error > 0 && (extremes || settings.six_everywhere)) {
            if (mid_hi < 0) {
                // Only 0 and 255: the six-value palette holds both.
                best = {0, 0, 0};
            } else {
                search_window(ch, mid_lo, mid_hi, false, settings, best);
                // The ends may also sit on the extremes themselves, the four steps between
                // them holding the rest.
                if (best.error > 0 && (mid_lo != lo || mid_hi != hi)) {
                    search_window(ch, lo, hi, false, settings, best);
                }
            }
        }
        polish(ch, settings.channel_polish, best);
    }

    // The nearest palette value of each texel (the lowest index among equals).
    int palette[8];
    bc4_palette(best.r0, best.r1, palette);
    std::uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        int chosen = 0;
        int chosen_error = 1 << 30;
        for (int k = 0; k < 8; ++k) {
            const int d = values[i] - palette[k];
            if (d * d < chosen_error) {
                chosen_error = d * d;
                chosen = k;
            }
        }
        if (!((real >> i) & 1)) chosen = 0;
        indices |= static_cast<std::uint64_t>(chosen) << (3 * i);
    }
    block[0] = static_cast<std::uint8_t>(best.r0);
    block[1] = static_cast<std::uint8_t>(best.r1);
    for (int k = 0; k < 6; ++k) block[2 + k] = static_cast<std::uint8_t>(indices >> (8 * k));
}

}  // namespace tarnwick::bcn
