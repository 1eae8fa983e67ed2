// The BC7 search for one tile, in stages, each cheaper per candidate than the next:
//  1. A tile whose real texels are one colour is mode 5 from a table, exact, with no search.
//  2. The tile is classed opaque, alpha or grey (R = G = B), which picks its row of
//     search_settings.h, and the error modes 0-3 make by decoding alpha as 255 is noted.
//  3. Modes in the order 6, 5, 4, 3, 1, 7, 0, 2: the one-subset modes are a single fit and
//     often win, so they set a tight best error early; every later quick fit stops once past a
//     multiple of it, and whole modes are skipped when they cannot compete (modes 0-3 when
//     alpha alone costs more, the coarse-endpoint modes 0, 2 and 7 when the best is already
//     small, 4 and 7 on opaque tiles). The three-subset modes come last: they are the dearest.
//  4. A partitioned mode ranks its partitions by estimate (partition_estimate.cpp, made once per
//     tile when first needed, shared by modes 0 and 2) and quick-fits only the best few: an
//     estimate costs a fraction of a fit.
//  5. Each mode keeps its best quick fit; the best few modes get a full fit (fit.cpp), which
//     stops once past the best full fit so far. Quick fits rank, so they can be rough; a full
//     fit's local search starts from the better of its own fit and the quick one, so the work
//     of a polished quick fit is not lost and a full fit never ends above its quick fit.
//  6. The block is never worse than the tile's mean colour, and anchors are fixed up last.
// Edge tiles fit only their real texels, and also the tile with its padding, keeping the block
// that is better on the real texels.

#include <cmath>
#include <utility>

#include "bc7/bc7.h"
#include "bc7/bc7_testing.h"
#include "encoder_modes.h"
#include "solid_table.h"

namespace tarnwick::bc7 {
namespace {

// Cheap, likely winners first, so that later pruning has a tight bound.
constexpr int k_search_order[8] = {6, 5, 4, 3, 1, 7, 0, 2};

struct Shortlist {
    ModeConfig config[k_max_refine];
    std::int64_t error[k_max_refine];
    int count = 0;
    int capacity = k_max_refine;

    // The error a new candidate must beat to enter the list.
    std::int64_t bar() const { return count < capacity ? INT64_MAX : error[count - 1]; }

    void insert(const ModeConfig& c, std::int64_t e) {
        if (e >= bar()) return;
        int pos = count < capacity ? count++ : count - 1;
        while (pos > 0 && error[pos - 1] > e) {
            config[pos] = config[pos - 1];
            error[pos] = error[pos - 1];
            --pos;
        }
        config[pos] = c;
        error[pos] = e;
    }
};

struct Search {
    const SearchSettings* settings = &settings_for(TileKind::Opaque);
    Shortlist list;
    PartitionEstimate estimate2;
    PartitionEstimate estimate3;
    PartitionEstimate estimate3_mode0;
    EstimateWork work3;  // shared by the three-subset estimates of modes 0 and 2
    // Best quick fit per mode: the shortlist takes the best few modes, so that one mode's many
    // partitions cannot crowd out the others.
    std::int64_t mode_error[8] = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX,
                                  INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    ModeConfig mode_config[8];
    Candidate mode_candidate[8];
    FitStarts starts;  // the fits' starts made so far for this tile's texels
    bool opaque = true;
    bool grey = true;  // R = G = B in every texel
    bool have_estimate2 = false;
    bool have_estimate3 = false;
    bool have_estimate3_mode0 = false;
    bool forced_mode = false;                  // test hook: no pruning against other modes
    std::int64_t opaque_mode_alpha_error = 0;  // what modes 0-3 lose by decoding alpha as 255
};

void consider(const Texels& texels, const ModeConfig& config, Search& search) {
    std::int64_t best = INT64_MAX;
    for (std::int64_t e : search.mode_error) best = e < best ? e : best;
    // Far from the best so far, a candidate cannot catch up.
    const SearchSettings& s = *search.settings;
    const std::int64_t bound =
        best == INT64_MAX ? INT64_MAX : best * s.bound_ratio.num / s.bound_ratio.den;
    // A candidate that beats the best so far gets one pass of the local search, which
    // reorders close candidates; a zero ratio never polishes (nor keeps what it needs).
    const std::int64_t polish_below = s.polish_ratio.num == 0 ? INT64_MIN
                                      : best == INT64_MAX
                                          ? INT64_MAX
                                          : best * s.polish_ratio.num / s.polish_ratio.den;
    Candidate trial;
    encode_config(texels, config, Effort::Quick, s, trial, bound, polish_below, nullptr,
                  &search.starts);
    if (trial.error == INT64_MAX) return;
    if (trial.error < search.mode_error[config.mode]) {
        search.mode_error[config.mode] = trial.error;
        search.mode_config[config.mode] = config;
        search.mode_candidate[config.mode] = trial;
    }
}

// Ranks the partitions by estimate, then quickly fits the best few.
void search_partitions(const Texels& texels, int mode, Search& search) {
    // Mode 0 has only 4 partition bits: the first 16 three-subset partitions.
    const PartitionEstimate& pe = k_modes[mode].subsets == 2 ? search.estimate2
                                  : mode == 0                ? search.estimate3_mode0
                                                             : search.estimate3;
    int trials = search.settings->partition_trials[mode];
    if (trials > pe.count) trials = pe.count;
    for (int k = 0; k < trials; ++k) {
        ModeConfig config;
        config.mode = mode;
        config.partition = k_modes[mode].index_bits == 2 ? pe.partition4(k) : pe.partition8(k);
        consider(texels, config, search);
    }
}

// The rotations of mode 5 an opaque tile tries, as a mask: those of `opaque_rotations`, at most
// `rotation_trials` of them, best first by the variance of the two colour channels that stay in
// the colour set off their principal axis, which no endpoints of that set can remove (what lies
// along the axis and the swapped channel's variance add up to the rest of the tile's variance,
// the same for every rotation, and both get 2-bit indices).
std::uint8_t mode5_rotations(const Texels& texels, const SearchSettings& s) {
    int count = 0;
    for (int r = 0; r < 4; ++r) count += (s.opaque_rotations >> r) & 1;
    if (count <= s.rotation_trials) return s.opaque_rotations;
    // Integer moments of the real texels' colour channels, exact.
    std::int64_t n = 0, sum[3] = {}, products[3][3] = {};
    for (int i = 0; i < 16; ++i) {
        if (!((texels.real >> i) & 1)) continue;
        ++n;
        for (int a = 0; a < 3; ++a) {
            sum[a] += texels.v[i][a];
            for (int b = a; b < 3; ++b) products[a][b] += texels.v[i][a] * texels.v[i][b];
        }
    }
    // n^2 times the covariances, as doubles (exact below 2^53).
    const auto cov = [&](int a, int b) {
        if (a > b) std::swap(a, b);
        return static_cast<double>(n * products[a][b] - sum[a] * sum[b]);
    };
    double score[4] = {};
    for (int r = 1; r < 4; ++r) {
        const int swapped = r - 1, c0 = swapped == 0 ? 1 : 0, c1 = swapped == 2 ? 1 : 2;
        const double a = cov(c0, c0), d = cov(c1, c1), b = cov(c0, c1);
        const double half = 0.5 * (a + d);
        const double root = std::sqrt(0.25 * (a - d) * (a - d) + b * b);
        score[r] = half - root > 0.0 ? half - root : 0.0;
    }
    std::uint8_t chosen = 0;
    double first = 0.0;
    for (int k = 0; k < s.rotation_trials; ++k) {
        int best = -1;
        for (int r = 0; r < 4; ++r) {
            if (!((s.opaque_rotations >> r) & 1) || ((chosen >> r) & 1)) continue;
            if (best < 0 || score[r] < score[best]) best = r;
        }
        if (k == 0) first = score[best];
        // Past the first, only rotations that score close to it.
        if (k > 0 && score[best] * static_cast<double>(s.rotation_ratio.den) >
                         first * static_cast<double>(s.rotation_ratio.num)) {
            break;
        }
        chosen = static_cast<std::uint8_t>(chosen | (1 << best));
    }
    return chosen;
}

void search_mode(const Texels& texels, int mode, Search& search) {
    std::int64_t best = INT64_MAX;
    for (std::int64_t e : search.mode_error) best = e < best ? e : best;
    if (search.forced_mode) best = INT64_MAX;
    if (mode < 4 && !search.forced_mode && search.opaque_mode_alpha_error >= best) return;
    const std::int64_t coarse_min = search.settings->coarse_mode_min_error;
    if ((k_modes[mode].subsets == 3 || mode == 7) && best <= coarse_min) return;
    // On opaque tiles mode 3 stores the same partitions as mode 7 with more precision, and mode
    // 5 the same layout as mode 4 with more precision: measured, mode 4 never paid for its time.
    if (search.opaque && !search.forced_mode && (mode == 7 || mode == 4)) return;
    if (mode == 4 || mode == 5) {
        const std::uint8_t opaque_rotations = search.opaque && !search.forced_mode && mode == 5
                                                  ? mode5_rotations(texels, *search.settings)
                                                  : search.settings->opaque_rotations;
        for (int rotation = 0; rotation < 4; ++rotation) {
            if (search.opaque && !search.forced_mode && !((opaque_rotations >> rotation) & 1)) {
                continue;
            }
            // Mode 4 follows the rotation mode 5 found best: the same channel split, with the
            // index widths of either selection.
            const bool mode5_done = search.mode_error[5] != INT64_MAX;
            if (mode == 4 && mode5_done && !search.forced_mode &&
                rotation != search.mode_config[5].rotation) {
                continue;
            }
            for (int selection = 0; selection < (mode == 4 ? 2 : 1); ++selection) {
                ModeConfig config;
                config.mode = mode;
                config.rotation = rotation;
                config.selection = selection;
                consider(texels, config, search);
            }
        }
    } else if (k_modes[mode].subsets > 1) {
        if (search.settings->partition_trials[mode] == 0) return;
        // Estimates are made once per tile, when a mode first needs them.
        if (mode == 0 && !search.have_estimate3_mode0) {
            estimate_partitions(texels, 3, 16, search.settings->snapped, search.work3,
                                search.estimate3_mode0);
            search.have_estimate3_mode0 = true;
        }
        if (mode == 2 && !search.have_estimate3) {
            estimate_partitions(texels, 3, 64, search.settings->snapped, search.work3,
                                search.estimate3);
            search.have_estimate3 = true;
        }
        if (k_modes[mode].subsets == 2 && !search.have_estimate2) {
            estimate_partitions(texels, 2, 64, search.settings->snapped, search.estimate2);
            search.have_estimate2 = true;
        }
        search_partitions(texels, mode, search);
    } else {
        ModeConfig config;
        config.mode = mode;
        consider(texels, config, search);
    }
}

bool is_real(std::uint16_t real, int texel) { return (real >> texel) & 1; }

void prepare(const std::uint8_t tile[k_tile_bytes], std::uint16_t real, Texels& texels,
             Search& search) {
    texels.real = real;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) texels.v[i][c] = tile[4 * i + c];
        if (!is_real(real, i)) continue;
        const int d = 255 - tile[4 * i + 3];
        search.opaque_mode_alpha_error += d * d;
        search.grey =
            search.grey && tile[4 * i] == tile[4 * i + 1] && tile[4 * i] == tile[4 * i + 2];
    }
    search.opaque = search.opaque_mode_alpha_error == 0;
    const TileKind kind =
        search.grey ? TileKind::Grey : (search.opaque ? TileKind::Opaque : TileKind::Alpha);
    search.settings = &settings_for(kind);
    search.list.capacity = search.settings->refine;
}

// The first real texel, when every real texel has its colour; else null.
const std::uint8_t* solid_colour(const std::uint8_t tile[k_tile_bytes], std::uint16_t real) {
    const std::uint8_t* first = nullptr;
    for (int i = 0; i < 16; ++i) {
        if (!is_real(real, i)) continue;
        const std::uint8_t* t = tile + 4 * i;
        if (!first) {
            first = t;
        } else if (t[0] != first[0] || t[1] != first[1] || t[2] != first[2] || t[3] != first[3]) {
            return nullptr;
        }
    }
    return first;
}

// Mode 5 reproduces any single colour exactly: colour from the table at index 1, alpha stored
// at 8 bits in both endpoints.
void encode_solid(const std::uint8_t colour[4], std::uint8_t block[k_block_bytes]) {
    BlockFields fields;
    fields.mode = 5;
    for (int c = 0; c < 3; ++c) {
        fields.endpoints[0][0][c] = k_solid_mode5.entry[colour[c]].q0;
        fields.endpoints[0][1][c] = k_solid_mode5.entry[colour[c]].q1;
    }
    fields.endpoints[0][0][3] = fields.endpoints[0][1][3] = colour[3];
    for (int i = 0; i < 16; ++i) fields.indices[i] = 1;
    pack_block(fields, block);
}

// Squared error of the real texels' best single colour (per channel, the rounded mean), which
// mode 5 holds exactly; `mean` receives the colour.
std::int64_t mean_colour_error(const Texels& texels, std::uint8_t mean[4]) {
    int n = 0;
    for (int i = 0; i < 16; ++i) n += is_real(texels.real, i);
    std::int64_t error = 0;
    for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int i = 0; i < 16; ++i) sum += is_real(texels.real, i) ? texels.v[i][c] : 0;
        const int m = (sum + n / 2) / n;
        mean[c] = static_cast<std::uint8_t>(m);
        for (int i = 0; i < 16; ++i) {
            if (is_real(texels.real, i)) error += (texels.v[i][c] - m) * (texels.v[i][c] - m);
        }
    }
    return error;
}

// Full fits of the shortlisted candidates; the best is packed. Unless a mode is forced, the
// block is never worse than the tile's mean colour.
void finish(Search& search, const Texels& texels, std::uint8_t block[k_block_bytes]) {
    for (int m = 0; m < 8; ++m) {
        if (search.mode_error[m] != INT64_MAX)
            search.list.insert(search.mode_config[m], search.mode_error[m]);
    }
    Candidate best;
    for (int k = 0; k < search.list.count; ++k) {
        // Past the first, only candidates close enough to the best quick fit are refined.
        const Ratio& ratio = k == 1 ? search.settings->second_ratio : search.settings->refine_ratio;
        if (k >= 1 && ratio.num != 0 &&
            search.list.error[k] * ratio.den > search.list.error[0] * ratio.num) {
            break;
        }
        // A candidate whose first subsets already cost more than the best stops there.
        Candidate trial;
        encode_config(texels, search.list.config[k], Effort::Full, *search.settings, trial,
                      best.error, INT64_MIN, &search.mode_candidate[search.list.config[k].mode],
                      &search.starts);
        if (trial.error < best.error) best = trial;
    }
    if (!search.forced_mode) {
        std::uint8_t mean[4];
        if (mean_colour_error(texels, mean) < best.error) {
            encode_solid(mean, block);
            return;
        }
    }
    fix_anchors(best.fields);
    pack_block(best.fields, block);
}

void encode_tile(const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                 std::uint8_t block[k_block_bytes]) {
    if (const std::uint8_t* colour = solid_colour(tile, real)) {
        encode_solid(colour, block);
        return;
    }
    Texels texels;
    Search search;
    prepare(tile, real, texels, search);
    for (int mode : k_search_order) search_mode(texels, mode, search);
    finish(search, texels, block);
}

// Squared error of a block on the real texels of its tile.
std::int64_t real_error(const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                        const std::uint8_t block[k_block_bytes]) {
    std::uint8_t decoded[k_tile_bytes];
    decode_block(block, decoded);
    std::int64_t error = 0;
    for (int i = 0; i < 16; ++i) {
        if (!is_real(real, i)) continue;
        for (int c = 0; c < 4; ++c) {
            const int d = decoded[4 * i + c] - tile[4 * i + c];
            error += d * d;
        }
    }
    return error;
}

// True when the real texels all have alpha 0, or all 255, and the block decodes some real texel
// to another alpha: the tile with its padding is then fitted as a tile of another kind, whose
// block may trade that exact alpha for colour.
bool loses_exact_alpha(const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                       const std::uint8_t block[k_block_bytes]) {
    int first = -1;
    for (int i = 0; i < 16; ++i) {
        if (!is_real(real, i)) continue;
        if (first < 0) first = i;
        if (tile[4 * i + 3] != tile[4 * first + 3]) return false;
    }
    const int alpha = tile[4 * first + 3];
    if (alpha != 0 && alpha != 255) return false;
    std::uint8_t decoded[k_tile_bytes];
    decode_block(block, decoded);
    for (int i = 0; i < 16; ++i) {
        if (is_real(real, i) && decoded[4 * i + 3] != alpha) return true;
    }
    return false;
}

}  // namespace

void encode_block_masked(const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                         std::uint8_t block[k_block_bytes]) {
    if (real == 0 || real == 0xffff) {
        encode_tile(tile, 0xffff, block);
        return;
    }
    encode_tile(tile, real, block);
    // The search's pruning is tuned on whole tiles, and once in a while the tile with its
    // padding fitted too does better on the real texels: an edge tile (a picture's border,
    // cheap) keeps whichever block is better there, so it is never worse than before.
    // A block exact on the real texels cannot be beaten: the second encode is skipped.
    const std::int64_t masked_error = real_error(tile, real, block);
    if (masked_error == 0) return;
    std::uint8_t whole[k_block_bytes];
    encode_tile(tile, 0xffff, whole);
    // Padding never changes a picture's tile kind (it repeats the real texels), but any other
    // mask may: opaque or transparent real texels keep their exact alpha.
    if (real_error(tile, real, whole) < masked_error && !loses_exact_alpha(tile, real, whole)) {
        for (int i = 0; i < k_block_bytes; ++i) block[i] = whole[i];
    }
}

void encode_block(const std::uint8_t tile[k_tile_bytes], std::uint8_t block[k_block_bytes]) {
    encode_tile(tile, 0xffff, block);
}

bool encode_block_with_mode(const std::uint8_t tile[k_tile_bytes], int mode,
                            std::uint8_t block[k_block_bytes]) {
    if (mode < 0 || mode > 7) return false;
    Texels texels;
    Search search;
    prepare(tile, 0xffff, texels, search);
    search.forced_mode = true;
    search_mode(texels, mode, search);
    finish(search, texels, block);
    return true;
}

}  // namespace tarnwick::bc7
