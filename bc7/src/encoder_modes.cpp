#include "encoder_modes.h"

namespace tarnwick::bc7 {
namespace {

FitFormat color_format(int mode, int selection) {
    const ModeInfo& m = k_modes[mode];
    const PbitKind pbits = m.endpoint_pbits ? PbitKind::PerEndpoint
                                            : (m.shared_pbits ? PbitKind::Shared : PbitKind::None);
    int index_bits = m.index_bits;
    if (mode == 4 && selection) index_bits = m.index2_bits;
    // Modes 6 and 7 store alpha with the colour bits and share the indices: fit all four.
    const int channels = (m.alpha_bits && m.index2_bits == 0) ? 4 : 3;
    return FitFormat{0, channels, m.color_bits, pbits, index_bits};
}

FitFormat alpha_format(int mode, int selection) {
    const ModeInfo& m = k_modes[mode];
    const int index_bits = (mode == 4 && selection) ? m.index_bits : m.index2_bits;
    return FitFormat{3, 1, m.alpha_bits, PbitKind::None, index_bits};
}

void copy_fit(const SubsetFit& fit, const FitFormat& f, int subset, BlockFields& fields,
              std::uint8_t* indices, const Members& members) {
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < f.channels; ++c) {
            fields.endpoints[subset][e][f.first_channel + c] = fit.q[e][c];
        }
        if (f.pbits != PbitKind::None) fields.pbits[subset][e] = fit.p[e];
    }
    for (int k = 0; k < members.count; ++k) {
        indices[members.texel[k]] = fit.index[k];
    }
}

// Modes 6 and 7 keep alpha 255 (or 0) exact only with p-bit 1 (or 0): a subset whose alpha is
// all 255 or all 0 is fitted with that p-bit, so opaque and cut-out texels stay exact.
int constant_alpha_pbit(const Texels& t, const Members& m) {
    if (m.count == 0) return -1;
    const int a = t.v[m.texel[0]][3];
    if (a != 0 && a != 255) return -1;
    for (int k = 1; k < m.count; ++k) {
        if (t.v[m.texel[k]][3] != a) return -1;
    }
    return a == 255 ? 1 : 0;
}

// The members of each subset of every partition of a whole tile, by subset count.
struct SubsetMembers {
    Members of[4][64][3];  // [subsets][partition][subset]
};

constexpr SubsetMembers make_subset_members() {
    SubsetMembers t{};
    for (int subsets = 1; subsets <= 3; ++subsets) {
        for (int p = 0; p < 64; ++p) {
            for (int i = 0; i < 16; ++i) {
                const int s =
                    subsets == 2 ? k_partition2[p][i] : (subsets == 3 ? k_partition3[p][i] : 0);
                Members& m = t.of[subsets][p][s];
                m.texel[m.count++] = static_cast<std::uint8_t>(i);
            }
        }
    }
    return t;
}

constexpr SubsetMembers k_subset_members = make_subset_members();

// The start a fit of subset `s` may share: its members (the partition table of the subset
// count, the partition, the subset), the rotation that swapped the texels' channels, and the
// channels fitted.
std::uint32_t start_key(const ModeInfo& m, const ModeConfig& config, int s, const FitFormat& f) {
    return static_cast<std::uint32_t>(m.subsets) | static_cast<std::uint32_t>(config.partition) << 2 |
           static_cast<std::uint32_t>(s) << 8 | static_cast<std::uint32_t>(config.rotation) << 10 |
           static_cast<std::uint32_t>(f.channels) << 12 | static_cast<std::uint32_t>(f.first_channel) << 15;
}

// Fits one subset, from a start kept in `starts` when there is one, else keeping its own there.
void fit_with_starts(const Texels& texels, const Members& members, const FitFormat& format,
                     Effort effort, const SearchSettings& settings, SubsetFit& fit,
                     SubsetWork* keep, std::int64_t budget, const SubsetFit* seed,
                     FitStarts* starts, std::uint32_t key) {
    const FitStart* start = starts ? starts->find(key) : nullptr;
    FitStart* record = starts && !start ? starts->add(key) : nullptr;
    fit_subset(texels, members, format, effort, settings, fit, keep, budget, seed, start, record);
}

}  // namespace

void encode_config(const Texels& source, const ModeConfig& config, Effort effort,
                   const SearchSettings& settings, Candidate& out, std::int64_t bound,
                   std::int64_t polish_below, const Candidate* seed, FitStarts* starts) {
    const ModeInfo& m = k_modes[config.mode];
    BlockFields& fields = out.fields;
    fields = BlockFields{};
    fields.mode = config.mode;
    fields.partition = config.partition;
    fields.rotation = config.rotation;
    fields.selection = config.selection;

    // Rotation swaps a colour channel with alpha before fitting (BPTC modes 4 and 5); other
    // configurations read the tile as it is.
    Texels rotated;
    if (config.rotation) {
        rotated = source;
        for (int i = 0; i < 16; ++i) {
            const int t = rotated.v[i][3];
            rotated.v[i][3] = rotated.v[i][config.rotation - 1];
            rotated.v[i][config.rotation - 1] = t;
        }
    }
    const Texels& texels = config.rotation ? rotated : source;

    // Only real texels are members: padding weighs nothing.
    Members members[3];
    if (texels.real == 0xffff) {
        // A whole tile: the partition's members from the table, in texel order as below.
        for (int s = 0; s < m.subsets; ++s)
            members[s] = k_subset_members.of[m.subsets][config.partition][s];
    } else {
        for (int i = 0; i < 16; ++i) {
            if (!((texels.real >> i) & 1)) continue;
            Members& s = members[subset_of(config.mode, config.partition, i)];
            s.texel[s.count++] = static_cast<std::uint8_t>(i);
        }
    }

    // Fits 0..subsets-1 are the colour subsets, the last one (modes 4 and 5) the alpha set.
    const FitFormat cf = color_format(config.mode, config.selection);
    const bool keep = effort == Effort::Quick && polish_below != INT64_MIN;
    SubsetWork work[4];
    SubsetFit* fits = out.fits;
    std::int64_t error = 0;
    bool empty[4] = {};
    for (int s = 0; s < m.subsets; ++s) {
        // A subset of padding only (edge tiles) costs nothing and keeps zero endpoints.
        empty[s] = members[s].count == 0;
        if (empty[s]) continue;
        FitFormat sf = cf;
        if (cf.channels == 4) sf.forced_pbit = constant_alpha_pbit(texels, members[s]);
        // A subset past what is left of the bound rejects the candidate, however far past.
        const std::int64_t budget = bound == INT64_MAX ? INT64_MAX : bound - error;
        fit_with_starts(texels, members[s], sf, effort, settings, fits[s],
                        keep ? &work[s] : nullptr, budget, seed ? &seed->fits[s] : nullptr, starts,
                        start_key(m, config, s, sf));
        error += fits[s].error;
        if (error > bound) {
            // Cannot compete: the block is left incomplete.
            out.error = INT64_MAX;
            return;
        }
    }
    const FitFormat af = alpha_format(config.mode, config.selection);
    if (m.index2_bits) {
        fit_with_starts(texels, members[0], af, effort, settings, fits[m.subsets],
                        keep ? &work[m.subsets] : nullptr, INT64_MAX,
                        seed ? &seed->fits[m.subsets] : nullptr, starts,
                        start_key(m, config, 0, af));
        error += fits[m.subsets].error;
    }
    // A quick fit that beats the bar gets one pass of the local search on every subset.
    const int fit_count = m.subsets + (m.index2_bits ? 1 : 0);
    if (keep && error < polish_below) {
        for (int s = 0; s < fit_count; ++s) {
            if (empty[s]) continue;
            error -= fits[s].error;
            polish_pass(work[s], settings, fits[s]);
            error += fits[s].error;
        }
    }
    for (int s = 0; s < m.subsets; ++s)
        copy_fit(fits[s], cf, s, fields, fields.indices, members[s]);
    if (m.index2_bits) {
        copy_fit(fits[m.subsets], af, 0, fields, fields.alpha_indices, members[0]);
    } else if (m.alpha_bits == 0) {
        // Modes 0-3 decode alpha as 255.
        for (int i = 0; i < 16; ++i) {
            const int d = (texels.real >> i) & 1 ? 255 - texels.v[i][3] : 0;
            error += d * d;
        }
    }
    out.error = error;
}

}  // namespace tarnwick::bc7
