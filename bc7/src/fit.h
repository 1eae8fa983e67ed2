#pragma once

#include <cstdint>

#include "search_settings.h"

namespace tarnwick::bc7 {

// Texels of a tile as integers, channel order r, g, b, a (after any rotation swap).
// `real` marks the texels that are fitted (bit i = texel i); the others (padding past a
// picture's edge) are never displayed and weigh nothing.
struct Texels {
    int v[16][4];
    std::uint16_t real = 0xffff;
};

enum class PbitKind : std::uint8_t { None, PerEndpoint, Shared };

// How one subset's endpoints are stored and which channels its indices drive.
struct FitFormat {
    int first_channel;  // 0 for colour fits, 3 for the separate alpha set of modes 4 and 5
    int channels;       // channels scored and fitted: 1, 3 or 4
    int bits;           // stored bits per channel, before the p-bit
    PbitKind pbits;
    int index_bits;
    int forced_pbit = -1;  // 0 or 1 to keep a constant channel exact (alpha 0 or 255)
    const struct QuantizeTable* table = nullptr;  // set by fit_subset
};

// The texels of one subset, by texel number.
struct Members {
    std::uint8_t texel[16];
    int count = 0;
};

// Quantised endpoints and indices of one subset with their exact squared error.
struct SubsetFit {
    std::uint8_t q[2][4] = {};    // stored values, channels [first_channel, first + channels)
    std::uint8_t p[2] = {};       // p-bits per endpoint (equal when shared)
    std::uint8_t index[16] = {};  // member by member (Members order); only members are set
    std::int64_t error = 0;
    // What a local search left known about these very endpoints: every move of the slots past
    // `searched_past` was tried on them and rejected, with the channels of `searched_fixed`
    // (bit c) held still; k_not_searched when nothing is known. Copies of the fit keep it, so a
    // later search of the same members in the same format starts where the last one stopped.
    std::int8_t searched_past = k_not_searched;
    std::uint8_t searched_fixed = 0;
    static constexpr std::int8_t k_not_searched = 127;
};

// How hard a fit works. A quick fit ranks candidates: principal axis, p-bits chosen per
// endpoint by the distance of their expanded values, one least-squares round. A full fit
// refines the few best: every p-bit combination, least-squares rounds while they help, then a
// local search over the quantised endpoints until no move helps.
enum class Effort : std::uint8_t { Quick, Full };

// The members of one subset in structure-of-arrays form, padded to a whole group of four lanes
// with copies of the first member (lanes past that group are not set), with the format they are
// fitted in. A fit can keep it for a later pass of the local search.
struct SubsetWork {
    float xf[4][16];
    alignas(16) float xt[16][4];  // the same floats member by member
    alignas(16) float sum[4];     // their sums over the members
    // The same values as 16-bit pairs (r, g) and (b, a) per lane, texel after texel.
    alignas(16) std::int16_t rg[32];
    alignas(16) std::int16_t ba[32];
    int n;
    std::uint8_t texel[16];
    FitFormat format;
    bool wide_lanes = false;  // the palette search takes the AVX2 kernel (wide_lanes_ready())
};

// What a fit's first stages make of its members, whatever the format: the members in lanes
// (SubsetWork without its format) and the extreme projections on their principal axis. The same
// members in the same channels give the same start in every mode (two modes with the same
// subsets rank the same partitions; a full fit repeats its quick fit's members), so a tile keeps
// the starts it has made (FitStarts) and a fit given one skips those stages with the same bits.
struct FitStart {
    SubsetWork work;
    float e0[4];
    float e1[4];
};

// The starts made for one tile, by a key of the members and channels (encode_config's); the
// first k_capacity are kept.
struct FitStarts {
    static constexpr int k_capacity = 12;
    std::uint32_t key[k_capacity];
    FitStart start[k_capacity];
    int count = 0;

    const FitStart* find(std::uint32_t k) const {
        for (int i = 0; i < count; ++i) {
            if (key[i] == k) return &start[i];
        }
        return nullptr;
    }
    // Room for a new start under `k`, or null when full.
    FitStart* add(std::uint32_t k) {
        if (count == k_capacity) return nullptr;
        key[count] = k;
        return &start[count++];
    }
};

// Fits one subset; with `keep`, leaves there what polish_pass needs. A quick fit whose error
// ends above `budget` may stop early with some error above it (its fit is then to be dropped).
// A full fit given `seed`, a complete fit of the same members in the same format (the quick
// fit that ranked it), starts its local search from the better of the two, so it never ends
// above the seed. Given `start` (made from these members in these channels), the fit begins
// from it; else, given `record`, it leaves its start there.
void fit_subset(const Texels& texels, const Members& members, const FitFormat& format,
                Effort effort, const SearchSettings& settings, SubsetFit& fit,
                SubsetWork* keep = nullptr, std::int64_t budget = INT64_MAX,
                const SubsetFit* seed = nullptr, const FitStart* start = nullptr,
                FitStart* record = nullptr);

// The stored value (with p-bit p) whose expanded value is nearest `target` (0 to 255), the lower
// on a tie, as the fits quantise endpoints.
int nearest_stored_value(const FitFormat& format, float target, int p);

// One pass of the local search over the quantised endpoints of a kept fit.
void polish_pass(const SubsetWork& work, const SearchSettings& settings, SubsetFit& fit);

// The local search of a kept fit, at most `passes` passes repeating a helpful move up to `steps`
// more times (SearchSettings::polish_steps), for the tests of its shortcuts: with
// `skip_known` (as every fit runs it) trials known to repeat rejected ones are left out, without
// it every trial runs; the fit must come out the same. Returns how many slots of moves (an
// endpoint's channel, its all-channels move, its p-bit) were left out over the passes (0 without
// `skip_known`). With `by_error` (as every fit runs it) trials are judged by their
// error alone and the indices are found once at the end; without it every trial finds its
// indices: the fit must come out the same.
int local_search(const SubsetWork& work, SubsetFit& fit, int passes, int steps, bool skip_known,
                 bool by_error = true);

}  // namespace tarnwick::bc7
