#pragma once

#include <cstdint>

namespace tarnwick::bc7 {

// Nearest stored endpoint value for a target in half units (0..510 for 0..255), for one
// endpoint precision: `bits` stored bits, optionally followed by a p-bit, expanded to 8 bits
// by BPTC bit replication. Distance is measured on the expanded value; ties take the lower
// stored value.
struct QuantizeTable {
    std::uint8_t q[2][512];      // [p-bit][target * 2]
    std::uint8_t value[2][256];  // [p-bit][stored value]: the expanded 8-bit value
};

constexpr int expand_endpoint(int q, int p, int bits, bool pbit) {
    const int v = pbit ? (q << 1) | p : q;
    const int n = pbit ? bits + 1 : bits;
    return n >= 8 ? v : (v << (8 - n)) | (v >> (2 * n - 8));
}

constexpr QuantizeTable make_quantize_table(int bits, bool pbit) {
    QuantizeTable table{};
    const int max_q = (1 << bits) - 1;
    for (int p = 0; p < (pbit ? 2 : 1); ++p) {
        for (int v = 0; v <= max_q; ++v) {
            table.value[p][v] = static_cast<std::uint8_t>(expand_endpoint(v, p, bits, pbit));
        }
        int q = 0;
        for (int t2 = 0; t2 < 512; ++t2) {
            // Expanded values grow with q: advance while the next one is strictly nearer.
            while (q < max_q) {
                const int here = 2 * expand_endpoint(q, p, bits, pbit) - t2;
                const int next = 2 * expand_endpoint(q + 1, p, bits, pbit) - t2;
                if ((next < 0 ? -next : next) < (here < 0 ? -here : here)) {
                    ++q;
                } else {
                    break;
                }
            }
            table.q[p][t2] = static_cast<std::uint8_t>(q);
        }
    }
    return table;
}

// Tables by stored bits (4..8) and p-bit presence; combinations no mode uses stay empty.
struct QuantizeTables {
    QuantizeTable table[9][2];
};

constexpr QuantizeTables make_quantize_tables() {
    QuantizeTables all{};
    all.table[4][1] = make_quantize_table(4, true);
    all.table[5][0] = make_quantize_table(5, false);
    all.table[5][1] = make_quantize_table(5, true);
    all.table[6][0] = make_quantize_table(6, false);
    all.table[6][1] = make_quantize_table(6, true);
    all.table[7][0] = make_quantize_table(7, false);
    all.table[7][1] = make_quantize_table(7, true);
    all.table[8][0] = make_quantize_table(8, false);
    return all;
}

constexpr QuantizeTables k_quantize_tables = make_quantize_tables();

}  // namespace tarnwick::bc7
