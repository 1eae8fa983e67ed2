#include "block_layout.h"

#include "bit_io.h"

namespace tarnwick::bc7 {
namespace {

// Index widths of the colour and alpha index sets (modes 4 and 5 have separate sets).
int color_index_bits(const BlockFields& f) {
    if (f.mode == 4) return f.selection ? 3 : 2;
    return k_modes[f.mode].index_bits;
}

int alpha_index_bits(const BlockFields& f) {
    if (f.mode == 4) return f.selection ? 2 : 3;
    return k_modes[f.mode].index2_bits;
}

bool is_anchor(int mode, int partition, int texel) {
    for (int s = 0; s < k_modes[mode].subsets; ++s) {
        if (anchor_of(mode, partition, s) == texel) return true;
    }
    return false;
}

void write_indices(BitWriter& w, const std::uint8_t* indices, int bits, int mode, int partition,
                   bool single_anchor) {
    for (int i = 0; i < 16; ++i) {
        const bool anchor = single_anchor ? i == 0 : is_anchor(mode, partition, i);
        w.put(anchor ? bits - 1 : bits, indices[i]);
    }
}

void read_indices(BitReader& r, std::uint8_t* indices, int bits, int mode, int partition,
                  bool single_anchor) {
    for (int i = 0; i < 16; ++i) {
        const bool anchor = single_anchor ? i == 0 : is_anchor(mode, partition, i);
        indices[i] = static_cast<std::uint8_t>(r.get(anchor ? bits - 1 : bits));
    }
}

}  // namespace

void fix_anchors(BlockFields& f) {
    const ModeInfo& m = k_modes[f.mode];
    const int cbits = color_index_bits(f);
    const int cmax = (1 << cbits) - 1;
    for (int s = 0; s < m.subsets; ++s) {
        const int anchor = anchor_of(f.mode, f.partition, s);
        if (f.indices[anchor] <= cmax / 2) continue;
        const int channels = m.index2_bits ? 3 : 4;
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t t = f.endpoints[s][0][c];
            f.endpoints[s][0][c] = f.endpoints[s][1][c];
            f.endpoints[s][1][c] = t;
        }
        const std::uint8_t p = f.pbits[s][0];
        f.pbits[s][0] = f.pbits[s][1];
        f.pbits[s][1] = p;
        for (int i = 0; i < 16; ++i) {
            if (subset_of(f.mode, f.partition, i) == s) {
                f.indices[i] = static_cast<std::uint8_t>(cmax - f.indices[i]);
            }
        }
    }
    if (m.index2_bits) {
        const int amax = (1 << alpha_index_bits(f)) - 1;
        if (f.alpha_indices[0] > amax / 2) {
            const std::uint8_t t = f.endpoints[0][0][3];
            f.endpoints[0][0][3] = f.endpoints[0][1][3];
            f.endpoints[0][1][3] = t;
            for (int i = 0; i < 16; ++i) {
                f.alpha_indices[i] = static_cast<std::uint8_t>(amax - f.alpha_indices[i]);
            }
        }
    }
}

void pack_block(const BlockFields& f, std::uint8_t block[16]) {
    const ModeInfo& m = k_modes[f.mode];
    BitWriter w;
    w.put(f.mode + 1, 1u << f.mode);
    w.put(m.partition_bits, static_cast<std::uint32_t>(f.partition));
    w.put(m.rotation_bits, static_cast<std::uint32_t>(f.rotation));
    w.put(m.selection_bits, static_cast<std::uint32_t>(f.selection));
    // Endpoints are channel-major: all red values, then green, then blue, then alpha.
    for (int c = 0; c < 3; ++c) {
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) w.put(m.color_bits, f.endpoints[s][e][c]);
        }
    }
    if (m.alpha_bits) {
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) w.put(m.alpha_bits, f.endpoints[s][e][3]);
        }
    }
    if (m.endpoint_pbits) {
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) w.put(1, f.pbits[s][e]);
        }
    }
    if (m.shared_pbits) {
        for (int s = 0; s < m.subsets; ++s) w.put(1, f.pbits[s][0]);
    }
    if (m.index2_bits == 0) {
        write_indices(w, f.indices, m.index_bits, f.mode, f.partition, false);
    } else {
        // The primary set is the narrower one; in mode 4 it drives alpha when selection is set.
        const bool alpha_primary = f.mode == 4 && f.selection;
        write_indices(w, alpha_primary ? f.alpha_indices : f.indices, m.index_bits, f.mode, 0,
                      true);
        write_indices(w, alpha_primary ? f.indices : f.alpha_indices, m.index2_bits, f.mode, 0,
                      true);
    }
    w.copy_to(block);
}

bool unpack_block(const std::uint8_t block[16], BlockFields& f) {
    if (block[0] == 0) return false;
    f = BlockFields{};
    int mode = 0;
    while (((block[0] >> mode) & 1) == 0) ++mode;
    f.mode = mode;
    const ModeInfo& m = k_modes[mode];
    BitReader r(block);
    r.get(mode + 1);
    f.partition = static_cast<int>(r.get(m.partition_bits));
    f.rotation = static_cast<int>(r.get(m.rotation_bits));
    f.selection = static_cast<int>(r.get(m.selection_bits));
    for (int c = 0; c < 3; ++c) {
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) {
                f.endpoints[s][e][c] = static_cast<std::uint8_t>(r.get(m.color_bits));
            }
        }
    }
    if (m.alpha_bits) {
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) {
                f.endpoints[s][e][3] = static_cast<std::uint8_t>(r.get(m.alpha_bits));
            }
        }
    }
    if (m.endpoint_pbits) {
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) f.pbits[s][e] = static_cast<std::uint8_t>(r.get(1));
        }
    }
    if (m.shared_pbits) {
        for (int s = 0; s < m.subsets; ++s) {
            f.pbits[s][0] = f.pbits[s][1] = static_cast<std::uint8_t>(r.get(1));
        }
    }
    if (m.index2_bits == 0) {
        read_indices(r, f.indices, m.index_bits, mode, f.partition, false);
    } else {
        const bool alpha_primary = mode == 4 && f.selection;
        read_indices(r, alpha_primary ? f.alpha_indices : f.indices, m.index_bits, mode, 0, true);
        read_indices(r, alpha_primary ? f.indices : f.alpha_indices, m.index2_bits, mode, 0, true);
    }
    return true;
}

void decode_fields(const BlockFields& f, std::uint8_t tile[64]) {
    const ModeInfo& m = k_modes[f.mode];
    const bool has_pbits = m.endpoint_pbits || m.shared_pbits;
    int ends[3][2][4];
    for (int s = 0; s < m.subsets; ++s) {
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 4; ++c) {
                const int bits = c < 3 ? m.color_bits : m.alpha_bits;
                if (bits == 0) {
                    ends[s][e][c] = 255;
                    continue;
                }
                int v = f.endpoints[s][e][c];
                if (has_pbits) v = (v << 1) | f.pbits[s][e];
                ends[s][e][c] = expand_bits(v, bits + (has_pbits ? 1 : 0));
            }
        }
    }
    const std::uint8_t* cw = weights_for(color_index_bits(f));
    const std::uint8_t* aw = m.index2_bits ? weights_for(alpha_index_bits(f)) : cw;
    for (int i = 0; i < 16; ++i) {
        const int s = subset_of(f.mode, f.partition, i);
        const int wc = cw[f.indices[i]];
        const int wa = m.index2_bits ? aw[f.alpha_indices[i]] : wc;
        int texel[4];
        for (int c = 0; c < 3; ++c) texel[c] = interpolate(ends[s][0][c], ends[s][1][c], wc);
        texel[3] = interpolate(ends[s][0][3], ends[s][1][3], wa);
        if (f.rotation) {
            const int t = texel[3];
            texel[3] = texel[f.rotation - 1];
            texel[f.rotation - 1] = t;
        }
        for (int c = 0; c < 4; ++c) tile[4 * i + c] = static_cast<std::uint8_t>(texel[c]);
    }
}

}  // namespace tarnwick::bc7
