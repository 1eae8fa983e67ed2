// The tiled mip filter (its AVX2 sums and its plain loops alike) against a straightforward
// reference kept here: one output texel at a time, its two-dimensional sums in int64, integer
// divisions, the clamp's hand-over over the whole level at once and the sRGB code by binary
// search. Byte for byte, over pictures x colour modes x filters x edge rules x sizes, so that the
// exactness the fast paths rely on is checked, not assumed.
#include <bimg/mips.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mips/mip_kernel.h"
#include "mips/mip_resample.h"
#include "mips/mip_sums.h"
#include "mips/normal_vector.h"
#include "mips/srgb_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using bimg::detail::AxisTaps;

constexpr std::int64_t k_total = std::int64_t{1} << (2 * bimg::detail::k_mip_weight_bits);

double clamp_value(double v, double top) { return v < 0.0 ? 0.0 : (v > top ? top : v); }

std::int64_t divide_rounded(std::int64_t numerator, std::int64_t denominator) {
    return numerator <= 0 ? 0 : (numerator + denominator / 2) / denominator;
}

// Clamps channel `channel` of the level's values (4 per texel) to [0, top], handing what the
// clamp changed to the 3x3 neighbours in proportion to their values (clipped up) or their room
// under top (clipped down), the clipped texels taken rows top first.
void conserve(std::vector<double>& raw, std::uint32_t w, std::uint32_t h, int channel, double top) {
    const auto at = [&](std::uint32_t x, std::uint32_t y) -> double& {
        return raw[(std::size_t{y} * w + x) * 4 + static_cast<std::size_t>(channel)];
    };
    std::vector<double> take(std::size_t{w} * h, 0.0);
    std::vector<double> give(std::size_t{w} * h, 0.0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double v = at(x, y);
            if (v >= 0.0 && v <= top) {
                continue;
            }
            const double clipped = clamp_value(v, top) - v;
            const std::uint32_t ya = y == 0 ? 0 : y - 1;
            const std::uint32_t yb = std::min(h - 1, y + 1);
            const std::uint32_t xa = x == 0 ? 0 : x - 1;
            const std::uint32_t xb = std::min(w - 1, x + 1);
            double room = 0.0;
            for (std::uint32_t ny = ya; ny <= yb; ++ny) {
                for (std::uint32_t nx = xa; nx <= xb; ++nx) {
                    const double n = clamp_value(at(nx, ny), top);
                    room += clipped > 0.0 ? n : top - n;
                }
            }
            if (room <= 0.0) {
                continue;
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
            double& v = at(x, y);
            const double c = clamp_value(v, top);
            const std::size_t i = std::size_t{y} * w + x;
            v = c - c * take[i] + (top - c) * give[i];
        }
    }
}

std::uint32_t round_value(double v, double top) {
    return static_cast<std::uint32_t>(clamp_value(v, top) + 0.5);
}

Bytes reference_resample(const Bytes& src, std::uint32_t sw, std::uint32_t sh, std::uint32_t dw,
                         std::uint32_t dh, const bimg::MipOptions& options) {
    AxisTaps xt;
    AxisTaps yt;
    bimg::detail::build_axis_taps(sw, dw, options.filter, options.edge, xt);
    bimg::detail::build_axis_taps(sh, dh, options.filter, options.edge, yt);
    const bool normal = options.normalMap;
    const bool srgb = options.srgb && !normal;
    bool opaque = true;
    for (std::size_t i = 3; i < src.size(); i += 4) {
        opaque = opaque && src[i] == 255;
    }
    const bool weighted = !normal && !opaque;
    const auto work = [srgb](std::uint8_t v) -> std::int64_t {
        return srgb ? bimg::detail::k_srgb_to_linear16[v] : std::int64_t{v} * 257;
    };
    std::vector<double> raw(std::size_t{dw} * dh * 4);
    for (std::uint32_t y = 0; y < dh; ++y) {
        for (std::uint32_t x = 0; x < dw; ++x) {
            // Premultiplied colour (3), alpha, plain colour (3), alpha under absolute weights.
            std::int64_t sum[8] = {};
            for (std::uint32_t j = yt.first[y]; j < yt.first[y + 1]; ++j) {
                for (std::uint32_t i = xt.first[x]; i < xt.first[x + 1]; ++i) {
                    const std::int64_t w = std::int64_t{yt.taps[j].weight} * xt.taps[i].weight;
                    const std::uint8_t* t =
                        src.data() + (std::size_t{yt.taps[j].index} * sw + xt.taps[i].index) * 4;
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += w * t[3] * work(t[c]);
                        sum[c + 4] += w * work(t[c]);
                    }
                    sum[3] += w * t[3];
                    sum[7] += (w < 0 ? -w : w) * t[3];
                }
            }
            double* r = raw.data() + (std::size_t{y} * dw + x) * 4;
            for (int c = 0; c < 3; ++c) {
                if (!weighted) {
                    r[c] = static_cast<double>(sum[c + 4]) / static_cast<double>(k_total);
                } else if (sum[7] > 0 && sum[3] > 0) {
                    r[c] = static_cast<double>(
                        std::min<std::int64_t>(divide_rounded(sum[c], sum[3]), 65535));
                } else {
                    r[c] = static_cast<double>(
                        std::min<std::int64_t>(divide_rounded(sum[c + 4], k_total), 65535));
                }
            }
            r[3] = static_cast<double>(sum[3]) / static_cast<double>(k_total);
        }
    }
    if (weighted) {
        conserve(raw, dw, dh, 3, 255.0);
    } else if (!normal) {
        for (int c = 0; c < 3; ++c) {
            conserve(raw, dw, dh, c, 65535.0);
        }
    }
    Bytes dst(std::size_t{dw} * dh * 4);
    for (std::size_t i = 0; i < std::size_t{dw} * dh; ++i) {
        std::uint32_t v[3];
        for (int c = 0; c < 3; ++c) {
            v[c] = round_value(raw[i * 4 + c], 65535.0);
        }
        std::uint8_t* texel = dst.data() + i * 4;
        if (normal) {
            bimg::detail::store_normal(v, texel);
        } else {
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t* t = bimg::detail::k_linear16_to_srgb_threshold;
                texel[c] = static_cast<std::uint8_t>(srgb ? std::upper_bound(t, t + 255, v[c]) - t
                                                          : (v[c] * 2 + 257) / 514);
            }
        }
        texel[3] = static_cast<std::uint8_t>(round_value(raw[i * 4 + 3], 255.0));
    }
    return dst;
}

// Pictures from integer arithmetic: every texel unlike its neighbours, with hard edges that
// make the lobes ring past both ends of the range.
enum class Kind { Busy, Opaque, Cutout };

Bytes make_picture(Kind kind, std::uint32_t w, std::uint32_t h) {
    Bytes pixels(std::size_t{w} * h * 4);
    std::uint32_t state = 2463534242u;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* t = pixels.data() + (std::size_t{y} * w + x) * 4;
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const bool stripe = (x / 5 + y / 3) % 2 == 0;
            t[0] = static_cast<std::uint8_t>(stripe ? 255 : state & 0x3F);
            t[1] = static_cast<std::uint8_t>(x * 7 + (state >> 8));
            t[2] = static_cast<std::uint8_t>(stripe ? state >> 16 : 0);
            switch (kind) {
                case Kind::Busy:
                    t[3] = static_cast<std::uint8_t>(((x / 4 + y / 6) % 3) * 127 + (state >> 30));
                    break;
                case Kind::Opaque:
                    t[3] = 255;
                    break;
                case Kind::Cutout: {
                    // A disc of full alpha with a ragged edge over full transparency.
                    const std::int64_t dx = 2 * std::int64_t{x} - w;
                    const std::int64_t dy = 2 * std::int64_t{y} - h;
                    const std::int64_t r2 = std::int64_t{w} * w / 3 + (state >> 29);
                    t[3] = dx * dx + dy * dy < r2 ? 255 : 0;
                    break;
                }
            }
        }
    }
    return pixels;
}

struct Case {
    std::uint32_t sw, sh, dw, dh;
};

TEST(MipResample, SameBytesAsTheReference) {
    // 2:1 levels of even, odd and one-texel sides, levels wider and taller than a tile (64),
    // and two resizes of other ratios.
    const Case cases[] = {
        {301, 157, 150, 78}, {150, 78, 75, 39}, {1, 9, 1, 4},    {9, 1, 4, 1},
        {2, 2, 1, 1},        {7, 5, 3, 2},      {140, 3, 70, 1}, {100, 37, 37, 11},
    };
    const bimg::MipFilter::Enum filters[] = {bimg::MipFilter::Lanczos3, bimg::MipFilter::Kaiser,
                                             bimg::MipFilter::Lanczos2, bimg::MipFilter::Box};
    const bool wide_roads[] = {false, true};
    if (!bimg::detail::mip_wide_sums_ready()) {
        std::printf("this CPU has no AVX2 and FMA: only the plain sums are compared\n");
    }
    for (const Kind kind : {Kind::Busy, Kind::Opaque, Kind::Cutout}) {
        for (const Case& c : cases) {
            const Bytes src = make_picture(kind, c.sw, c.sh);
            for (int mode = 0; mode < 3; ++mode) {
                for (const bimg::MipFilter::Enum filter : filters) {
                    for (const bimg::MipEdge::Enum edge :
                         {bimg::MipEdge::Clamp, bimg::MipEdge::Wrap}) {
                        bimg::MipOptions options;
                        options.srgb = mode == 1;
                        options.normalMap = mode == 2;
                        options.filter = filter;
                        options.edge = edge;
                        options.numWorkers = 1 + (c.sw % 3);
                        const Bytes expected =
                            reference_resample(src, c.sw, c.sh, c.dw, c.dh, options);
                        for (const bool wide : wide_roads) {
                            SCOPED_TRACE(::testing::Message()
                                         << "kind " << static_cast<int>(kind) << ", " << c.sw << "x"
                                         << c.sh << " to " << c.dw << "x" << c.dh << ", mode "
                                         << mode << ", filter " << filter << ", edge " << edge
                                         << ", wide " << wide);
                            Bytes got(expected.size(), 0xCD);
                            bimg::detail::mip_resample(src.data(), c.sw, c.sh, got.data(), c.dw,
                                                       c.dh, options, wide);
                            ASSERT_EQ(got, expected);
                        }
                    }
                }
            }
        }
    }
}

// The AVX2 quotients of premultiplied colour over alpha against int64 division, at and beside
// every kind of boundary: exact quotients, one above and one below them, the clamp at 65535,
// sums of 0 or less, and alpha sums from 1 to beyond what two passes of weights can give.
TEST(MipResample, WideQuotientsAreTheIntegerDivisions) {
    if (!bimg::detail::mip_wide_sums_ready()) {
        GTEST_SKIP() << "this CPU has no AVX2 and FMA";
    }
    std::uint64_t state = 88172645463325252ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const std::int64_t fixed[] = {1, 2, 3, 255, 256, 65535, 255 * k_total, 320 * k_total};
    for (int round = 0; round < 20000; ++round) {
        const std::int64_t d = round < 8 * 64
                                   ? fixed[round % 8]
                                   : 1 + static_cast<std::int64_t>(next() % (320 * k_total));
        std::int64_t k = static_cast<std::int64_t>(next() % 65540);
        if (round % 16 == 0) {
            k = 65535 + static_cast<std::int64_t>(next() % 3);
        }
        std::vector<double> sums;
        std::vector<std::int64_t> numerators;
        for (std::int64_t step = -1; step <= 1; ++step) {
            // A numerator whose rounded quotient lands on k, or just beside it.
            numerators.push_back(k * d - d / 2 + step);
        }
        numerators.push_back(-static_cast<std::int64_t>(next() % 1000));
        for (std::size_t i = 0; i + 2 < numerators.size(); i += 3) {
            sums.insert(sums.end(),
                        {static_cast<double>(numerators[i]), static_cast<double>(numerators[i + 1]),
                         static_cast<double>(numerators[i + 2]), static_cast<double>(d)});
        }
        sums.insert(sums.end(),
                    {static_cast<double>(numerators[3]), 0.0, 1.0, static_cast<double>(d)});
        std::vector<double> raw(sums.size());
        ASSERT_FALSE(
            bimg::detail::mip_raw_row_wide(sums.data(), sums.size() / 4, true, raw.data()));
        for (std::size_t i = 0; i < sums.size(); ++i) {
            const auto n = static_cast<std::int64_t>(sums[i]);
            const double expected =
                i % 4 == 3
                    ? sums[i] / static_cast<double>(k_total)
                    : static_cast<double>(std::min<std::int64_t>(divide_rounded(n, d), 65535));
            ASSERT_EQ(raw[i], expected) << "numerator " << n << ", denominator " << d;
        }
    }
}

}  // namespace
