// Mip levels of RGBA8 pictures: level sizes by the KTX 1 rule, the filter's weights, linear-light
// filtering of sRGB, alpha-weighted colour, alpha-test coverage, renormalised normal maps, edge
// rules, and the same bytes for every worker count.
#include <bimg/bimg.h>
#include <bimg/mips.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mips/mip_coverage.h"
#include "mips/mip_kernel.h"
#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/picture.h"

namespace {

using tarnwick::testkit::Bytes;

struct Level {
    std::uint32_t width;
    std::uint32_t height;
    Bytes texels;
};

// Level 0 (the picture itself) and every level imageMipChain makes below it.
std::vector<Level> make_chain(const Bytes& pixels, std::uint32_t width, std::uint32_t height,
                              const bimg::MipOptions& options, std::uint32_t levels = 0) {
    if (levels == 0) {
        levels = bimg::imageMipCount(width, height);
    }
    Bytes chain(static_cast<std::size_t>(bimg::imageMipChainBytes(width, height, levels)));
    bx::Error err;
    EXPECT_TRUE(bimg::imageMipChain(pixels.data(), width, height, levels, chain.data(), options,
                                    &err));
    EXPECT_TRUE(err.isOk()) << err.message();
    std::vector<Level> result;
    result.push_back(Level{width, height, pixels});
    std::size_t offset = 0;
    for (std::uint32_t level = 1; level < levels; ++level) {
        const std::uint32_t w = bimg::imageMipSide(width, level);
        const std::uint32_t h = bimg::imageMipSide(height, level);
        const std::size_t bytes = std::size_t{w} * h * 4;
        result.push_back(
            Level{w, h, Bytes(chain.begin() + static_cast<std::ptrdiff_t>(offset),
                              chain.begin() + static_cast<std::ptrdiff_t>(offset + bytes))});
        offset += bytes;
    }
    EXPECT_EQ(offset, chain.size());
    return result;
}

const std::uint8_t* texel(const Level& level, std::uint32_t x, std::uint32_t y) {
    return level.texels.data() + (std::size_t{y} * level.width + x) * 4;
}

Bytes fill(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
           std::uint8_t b, std::uint8_t a) {
    Bytes pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

// A picture whose every texel differs from its neighbours, from integer arithmetic only (the
// same on every machine), with alpha 0, partial and 255.
Bytes busy_picture(std::uint32_t width, std::uint32_t height) {
    Bytes pixels(std::size_t{width} * height * 4);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const std::size_t x = (i / 4) % width;
        const std::size_t y = (i / 4) / width;
        const std::uint32_t noise = state >> 26;
        switch (i % 4) {
            case 0: pixels[i] = static_cast<std::uint8_t>(x * 3 + noise); break;
            case 1: pixels[i] = static_cast<std::uint8_t>(y * 5 + noise); break;
            case 2: pixels[i] = static_cast<std::uint8_t>((x ^ y) * 7); break;
            default: pixels[i] = static_cast<std::uint8_t>(((x / 9 + y / 7) % 3) * 127 + noise); break;
        }
    }
    return pixels;
}

// --- Sizes ---------------------------------------------------------------------------------

struct SizeCase {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
};

TEST(MipSizes, FollowTheKtx1RuleDownToOneByOne) {
    const SizeCase cases[] = {
        {1, 1, {{1, 1}}},
        {1, 17, {{1, 17}, {1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {13, 1, {{13, 1}, {6, 1}, {3, 1}, {1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {256, 32, {{256, 32}, {128, 16}, {64, 8}, {32, 4}, {16, 2}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
        {301, 157,
         {{301, 157}, {150, 78}, {75, 39}, {37, 19}, {18, 9}, {9, 4}, {4, 2}, {2, 1}, {1, 1}}},
        {4096, 1,
         {{4096, 1}, {2048, 1}, {1024, 1}, {512, 1}, {256, 1}, {128, 1}, {64, 1}, {32, 1},
          {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto count = static_cast<std::uint32_t>(c.levels.size());
        ASSERT_EQ(bimg::imageMipCount(c.width, c.height), count);
        std::uint64_t below = 0;
        std::uint64_t blocks = 0;
        for (std::uint32_t level = 0; level < count; ++level) {
            EXPECT_EQ(bimg::imageMipSide(c.width, level), c.levels[level].first) << level;
            EXPECT_EQ(bimg::imageMipSide(c.height, level), c.levels[level].second) << level;
            const std::uint64_t texels = std::uint64_t{c.levels[level].first} * c.levels[level].second;
            below += level > 0 ? texels * 4 : 0;
            blocks += ((c.levels[level].first + 3) / 4) * ((c.levels[level].second + 3) / 4);
        }
        EXPECT_EQ(bimg::imageMipChainBytes(c.width, c.height, count), below);
        // The size query's full chain is the same levels.
        EXPECT_EQ(bimg::imageGetSize(nullptr, static_cast<std::uint16_t>(c.width),
                                     static_cast<std::uint16_t>(c.height), 1, false, true, 1,
                                     bimg::TextureFormat::BC7),
                  blocks * 16);
        // Every level can be made, with either edge rule, from a picture of these odd sizes.
        for (const bimg::MipEdge::Enum edge : {bimg::MipEdge::Clamp, bimg::MipEdge::Wrap}) {
            bimg::MipOptions options;
            options.edge = edge;
            make_chain(busy_picture(c.width, c.height), c.width, c.height, options);
        }
    }
}

TEST(MipChain, RefusesLevelCountsBeyondTheChain) {
    const Bytes pixels = fill(5, 3, 1, 2, 3, 4);
    Bytes chain(64, 0xEE);
    const std::uint32_t counts[] = {0, 4, 40};
    for (const std::uint32_t count : counts) {
        bx::Error err;
        EXPECT_FALSE(bimg::imageMipChain(pixels.data(), 5, 3, count, chain.data(), {}, &err))
            << count;
        EXPECT_FALSE(err.isOk());
    }
    EXPECT_EQ(chain, Bytes(64, 0xEE));
}

// --- The filter ----------------------------------------------------------------------------

// Weights sum to exactly one for every output texel, ratio and edge rule, their absolute values
// to under 1.417, and each source texel appears at most once per output texel.
TEST(MipFilter, WeightsSumToExactlyOne) {
    const bimg::MipFilter::Enum filters[] = {bimg::MipFilter::Kaiser, bimg::MipFilter::Lanczos3,
                                             bimg::MipFilter::Lanczos2, bimg::MipFilter::Box};
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{2, 1}, {3, 1}, {5, 2}, {7, 3},
                                                             {64, 32}, {301, 150}, {9, 9}};
    for (const auto filter : filters) {
        for (const auto& size : sizes) {
            for (const auto edge : {bimg::MipEdge::Clamp, bimg::MipEdge::Wrap}) {
                bimg::detail::AxisTaps taps;
                bimg::detail::build_axis_taps(size.first, size.second, filter, edge, taps);
                for (std::uint32_t i = 0; i < size.second; ++i) {
                    std::int64_t sum = 0;
                    std::int64_t absolute = 0;
                    std::vector<bool> seen(size.first, false);
                    for (std::uint32_t t = taps.first[i]; t < taps.first[i + 1]; ++t) {
                        ASSERT_LT(taps.taps[t].index, size.first);
                        EXPECT_FALSE(seen[taps.taps[t].index]);
                        seen[taps.taps[t].index] = true;
                        sum += taps.taps[t].weight;
                        absolute += taps.taps[t].weight < 0 ? -taps.taps[t].weight
                                                            : taps.taps[t].weight;
                    }
                    // The filter sums exact integers in doubles: 255 x 65535 x 2^28 x the
                    // product of both axes' absolute sums must stay below 2^53, so each below
                    // 1.417 of one.
                    EXPECT_LE(absolute * 1000, bimg::detail::k_mip_weight_one * 1417)
                        << filter << " " << size.first << "->" << size.second;
                    EXPECT_EQ(sum, bimg::detail::k_mip_weight_one)
                        << filter << " " << size.first << "->" << size.second << " at " << i;
                }
            }
        }
    }
}

// Halving an odd side with the box gives the edge texels fractional weights: 5 -> 2 takes 2.5
// texels per output, so the middle texel is shared half and half and nothing is dropped.
TEST(MipFilter, BoxOfAnOddSideSharesTheMiddleTexel) {
    bimg::detail::AxisTaps taps;
    bimg::detail::build_axis_taps(5, 2, bimg::MipFilter::Box, bimg::MipEdge::Clamp, taps);
    const std::int32_t one = bimg::detail::k_mip_weight_one;
    ASSERT_EQ(taps.first[1], 3u);
    ASSERT_EQ(taps.first[2], 6u);
    const std::int32_t expected[2][3] = {{one * 2 / 5, one * 2 / 5, one / 5},
                                         {one / 5, one * 2 / 5, one * 2 / 5}};
    for (int i = 0; i < 2; ++i) {
        for (int t = 0; t < 3; ++t) {
            EXPECT_NEAR(taps.taps[i * 3 + t].weight, expected[i][t], 1) << i << " " << t;
        }
    }
}

// A checker of single black and white texels has no detail a half-size level can hold: every
// texel of level 1 is the mean of black and white. In stored values that is about 128; in
// linear light it is 0.5, which sRGB stores as about 188.
TEST(MipFilter, FiltersSrgbColourInLinearLight) {
    const std::uint32_t side = 16;
    Bytes checker(std::size_t{side} * side * 4);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint8_t v = ((x + y) % 2) != 0 ? 255 : 0;
            std::uint8_t* t = &checker[(std::size_t{y} * side + x) * 4];
            t[0] = t[1] = t[2] = v;
            t[3] = 255;
        }
    }
    for (const bool srgb : {false, true}) {
        SCOPED_TRACE(srgb ? "srgb" : "linear");
        bimg::MipOptions options;
        options.srgb = srgb;
        options.edge = bimg::MipEdge::Wrap;  // a checker tiles: no edge at all
        const std::vector<Level> levels = make_chain(checker, side, side, options, 2);
        const int expected = srgb ? 188 : 128;
        for (std::size_t i = 0; i < levels[1].texels.size(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(levels[1].texels[i + c], expected, 1) << i / 4;
            }
            EXPECT_EQ(levels[1].texels[i + 3], 255);
        }
    }
}

// Colour is weighted by alpha: the green of fully transparent texels does not bleed into an
// opaque red one. Where every texel is transparent, the plain average is kept.
TEST(MipFilter, WeightsColourByAlpha) {
    for (const bimg::MipFilter::Enum filter :
         {bimg::MipFilter::Lanczos3, bimg::MipFilter::Kaiser, bimg::MipFilter::Box}) {
        for (const bool srgb : {false, true}) {
            SCOPED_TRACE(std::to_string(filter) + (srgb ? " srgb" : " linear"));
            Bytes pixels = fill(8, 8, 0, 255, 0, 0);
            std::uint8_t* red = &pixels[(std::size_t{2} * 8 + 2) * 4];
            red[0] = 255;
            red[1] = 0;
            red[2] = 0;
            red[3] = 255;
            bimg::MipOptions options;
            options.filter = filter;
            options.srgb = srgb;
            const std::vector<Level> levels = make_chain(pixels, 8, 8, options, 2);
            const std::uint8_t* t = texel(levels[1], 1, 1);
            EXPECT_EQ(t[0], 255);
            EXPECT_EQ(t[1], 0);
            EXPECT_EQ(t[2], 0);
            EXPECT_GT(t[3], 0);

            const Bytes clear = fill(8, 8, 200, 100, 50, 0);
            const std::vector<Level> plain = make_chain(clear, 8, 8, options);
            for (const Level& level : plain) {
                EXPECT_EQ(level.texels, fill(level.width, level.height, 200, 100, 50, 0));
            }
        }
    }
}

// An opaque picture stays exactly opaque at every level, whatever the filter's negative lobes
// do to the colour, with every option.
TEST(MipFilter, KeepsAnOpaquePictureOpaque) {
    Bytes pixels = busy_picture(67, 45);
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        pixels[i] = 255;
    }
    const bimg::MipFilter::Enum filters[] = {bimg::MipFilter::Kaiser, bimg::MipFilter::Lanczos3,
                                             bimg::MipFilter::Box};
    for (const auto filter : filters) {
        for (const bool srgb : {false, true}) {
            for (const auto edge : {bimg::MipEdge::Clamp, bimg::MipEdge::Wrap}) {
                bimg::MipOptions options;
                options.filter = filter;
                options.srgb = srgb;
                options.edge = edge;
                options.alphaCutoff = 0.5;
                for (const Level& level : make_chain(pixels, 67, 45, options)) {
                    for (std::size_t i = 3; i < level.texels.size(); i += 4) {
                        ASSERT_EQ(level.texels[i], 255) << level.width << "x" << level.height;
                    }
                }
            }
        }
    }
}

// wrap reads the opposite edge: a picture bright along its left column and dark elsewhere
// brightens the right column of level 1 under wrap, and leaves it dark under clamp.
TEST(MipFilter, WrapReadsTheOppositeEdge) {
    Bytes pixels = fill(32, 32, 10, 10, 10, 255);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) {
            std::uint8_t* t = &pixels[(std::size_t{y} * 32 + x) * 4];
            t[0] = t[1] = t[2] = 250;
        }
    }
    bimg::MipOptions clamp;
    bimg::MipOptions wrap;
    wrap.edge = bimg::MipEdge::Wrap;
    const std::vector<Level> clamped = make_chain(pixels, 32, 32, clamp, 2);
    const std::vector<Level> wrapped = make_chain(pixels, 32, 32, wrap, 2);
    EXPECT_LE(texel(clamped[1], 15, 8)[0], 12);
    EXPECT_GE(texel(wrapped[1], 15, 8)[0], 20);
    // The left column is the same either way but for what lies past the left edge.
    EXPECT_GT(texel(clamped[1], 0, 8)[0], 200);
}

// Mean alpha and mean colour x alpha (linear light, 0..1) of a level: what it adds to a blend
// on average, which a level must keep whatever its filter sharpens or softens.
std::vector<double> premultiplied_means(const Level& level, bool srgb) {
    std::vector<double> means(4, 0.0);
    const std::size_t texels = std::size_t{level.width} * level.height;
    for (std::size_t i = 0; i < texels; ++i) {
        const std::uint8_t* t = level.texels.data() + i * 4;
        const double a = t[3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            const double v = t[c] / 255.0;
            const double linear =
                !srgb ? v : (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            means[static_cast<std::size_t>(c)] += linear * a;
        }
        means[3] += a;
    }
    for (double& m : means) {
        m /= static_cast<double>(texels);
    }
    return means;
}

// The sinc lobes ring below 0 beside every hole of a sparse cut-out; a clamp alone would add
// what it cuts off, level after level (9 % more opacity at 16x16 on such a decal).
TEST(MipFilter, KeepsThePremultipliedMeanAtEveryLevel) {
    using tarnwick::testkit::Generated;
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        bool opaque;  // the spots on black, all at alpha 255: colour rings instead
        bool srgb;
        bimg::MipEdge::Enum edge;
    };
    const Case cases[] = {
        {"sparse cut-out, linear", 512, 512, false, false, bimg::MipEdge::Clamp},
        {"sparse cut-out, srgb", 512, 512, false, true, bimg::MipEdge::Clamp},
        {"sparse cut-out, odd sides, wrap", 301, 157, false, false, bimg::MipEdge::Wrap},
        {"opaque spots, linear", 512, 512, true, false, bimg::MipEdge::Clamp},
        {"opaque spots, srgb", 256, 256, true, true, bimg::MipEdge::Clamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels = tarnwick::testkit::generate_picture(Generated::SparseCutout, c.width,
                                                           c.height)
                           .texels;
        if (c.opaque) {
            for (std::size_t i = 3; i < pixels.size(); i += 4) {
                pixels[i] = 255;
            }
        }
        bimg::MipOptions options;
        options.srgb = c.srgb;
        options.edge = c.edge;
        const std::vector<Level> chain = make_chain(pixels, c.width, c.height, options);
        const std::vector<double> top = premultiplied_means(chain[0], c.srgb);
        for (std::size_t level = 1; level < chain.size(); ++level) {
            if (chain[level].width < 8 || chain[level].height < 8) {
                break;
            }
            const std::vector<double> means = premultiplied_means(chain[level], c.srgb);
            for (std::size_t channel = 0; channel < 4; ++channel) {
                EXPECT_NEAR(means[channel] * 255.0, top[channel] * 255.0, 2.0)
                    << "level " << level << ", channel " << channel;
            }
        }
    }
}

// --- Normal maps ---------------------------------------------------------------------------

TEST(MipNormalMap, LevelsHoldUnitVectors) {
    // Bumps of a height field with sharp creases, so that neighbouring normals disagree.
    const std::uint32_t side = 64;
    Bytes pixels(std::size_t{side} * side * 4);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const double dx = ((x / 3) % 2 == 0 ? 0.9 : -0.9) * ((y % 5) / 4.0);
            const double dy = ((y / 2) % 2 == 0 ? 0.7 : -0.7);
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            const double n[3] = {dx / length, dy / length, 1.0 / length};
            std::uint8_t* t = &pixels[(std::size_t{y} * side + x) * 4];
            for (int c = 0; c < 3; ++c) {
                t[c] = static_cast<std::uint8_t>(std::floor((n[c] * 0.5 + 0.5) * 255.0 + 0.5));
            }
            t[3] = 255;
        }
    }
    const auto shortest = [](const Level& level) {
        double result = 2.0;
        double longest = 0.0;
        for (std::size_t i = 0; i < level.texels.size(); i += 4) {
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double v = level.texels[i + c] / 255.0 * 2.0 - 1.0;
                sum += v * v;
            }
            const double length = std::sqrt(sum);
            result = length < result ? length : result;
            longest = length > longest ? length : longest;
        }
        return std::make_pair(result, longest);
    };
    bimg::MipOptions normals;
    normals.normalMap = true;
    normals.srgb = true;  // ignored for a normal map
    for (const Level& level : make_chain(pixels, side, side, normals)) {
        SCOPED_TRACE(std::to_string(level.width) + "x" + std::to_string(level.height));
        const auto lengths = shortest(level);
        EXPECT_GT(lengths.first, 0.99);
        EXPECT_LT(lengths.second, 1.01);
    }
    // The same picture filtered as colour: averaging shortens the vectors.
    const std::vector<Level> colour = make_chain(pixels, side, side, {}, 3);
    EXPECT_LT(shortest(colour[2]).first, 0.9);
}

// --- Coverage ------------------------------------------------------------------------------

// Leaves: opaque discs of many sizes with a one-texel soft rim over full transparency, as an
// alpha-tested foliage texture has them. Integer arithmetic only.
Bytes leaves_picture(std::uint32_t side) {
    Bytes pixels(std::size_t{side} * side * 4, 0);
    std::uint32_t state = 777;
    const auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int leaf = 0; leaf < 160; ++leaf) {
        const auto cx = static_cast<std::int64_t>(next() % side);
        const auto cy = static_cast<std::int64_t>(next() % side);
        const std::int64_t r = 1 + static_cast<std::int64_t>(next() % 9);
        const auto green = static_cast<std::uint8_t>(100 + next() % 120);
        for (std::int64_t y = cy - r - 1; y <= cy + r + 1; ++y) {
            for (std::int64_t x = cx - r - 1; x <= cx + r + 1; ++x) {
                if (x < 0 || y < 0 || x >= side || y >= side) {
                    continue;
                }
                const std::int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const std::uint8_t alpha = d2 <= r * r ? 255 : (d2 <= (r + 1) * (r + 1) ? 120 : 0);
                std::uint8_t* t = &pixels[(static_cast<std::size_t>(y) * side + x) * 4];
                if (alpha > t[3]) {
                    t[0] = 40;
                    t[1] = green;
                    t[2] = 20;
                    t[3] = alpha;
                }
            }
        }
    }
    return pixels;
}

double coverage(const Level& level, double cutoff) {
    return static_cast<double>(bimg::imageAlphaCoverage(level.texels.data(), level.width,
                                                        level.height, cutoff)) /
           (static_cast<double>(level.width) * level.height);
}

TEST(MipCoverage, KeepsTheShareAboveTheCutoffAtEveryLevel) {
    struct Picture {
        const char* name;
        Bytes pixels;
        std::uint32_t side;
    };
    const Picture pictures[] = {
        {"leaves", leaves_picture(256), 256},
        {"cut-out disc", tarnwick::testkit::generate_picture(
                             tarnwick::testkit::Generated::Cutout, 128, 128).texels, 128},
    };
    for (const Picture& picture : pictures) {
        for (const double cutoff : {0.3, 0.5, 0.8}) {
            SCOPED_TRACE(std::string(picture.name) + " at " + std::to_string(cutoff));
            bimg::MipOptions keep;
            keep.alphaCutoff = cutoff;
            const std::vector<Level> kept = make_chain(picture.pixels, picture.side,
                                                       picture.side, keep);
            const std::vector<Level> lost = make_chain(picture.pixels, picture.side,
                                                       picture.side, {});
            const double top = coverage(kept[0], cutoff);
            double worst_without = 0.0;
            for (std::size_t level = 1; level < kept.size(); ++level) {
                // Below 16x16 a texel is more than 0.4 points, and equal alphas (a symmetric
                // shape) pass or fail together, so the share moves in steps too coarse to test.
                const std::uint64_t texels = std::uint64_t{kept[level].width} * kept[level].height;
                if (texels >= 256) {
                    EXPECT_NEAR(coverage(kept[level], cutoff), top, 0.02) << "level " << level;
                }
                const double miss = std::fabs(coverage(lost[level], cutoff) - top);
                worst_without = miss > worst_without ? miss : worst_without;
            }
            if (std::string(picture.name) == "leaves") {
                EXPECT_GT(worst_without, 0.05) << "the small leaves should thin out without it";
            }
        }
    }
}

// The scale leaves a margin on both sides of the alpha test, so a block encoder's small alpha
// error cannot flip a texel: small levels, where one texel is the whole share, keep it once
// encoded.
TEST(MipCoverage, ScaledAlphaKeepsAMarginFromTheThreshold) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> alphas;
        std::uint64_t target;
        std::uint32_t passing;  // texels at the front of alphas that are to pass
    };
    const Case cases[] = {
        {"one faint texel among transparent ones", {113, 0, 0, 0, 0, 0, 0, 0}, 1, 1},
        {"the strongest of two faint ones", {113, 90, 0, 0}, 1, 1},
        {"both of two faint ones", {113, 90, 40, 0}, 2, 2},
        {"fewer than pass now", {250, 200, 190, 180}, 1, 1},
        {"none is to pass", {200, 150, 0, 0}, 0, 0},
    };
    const std::uint32_t threshold = 128;  // a test at 0.5
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rgba;
        for (const std::uint8_t alpha : c.alphas) {
            rgba.insert(rgba.end(), {10, 20, 30, alpha});
        }
        bimg::detail::keep_alpha_coverage(rgba.data(), c.alphas.size(), threshold, c.target);
        for (std::size_t i = 0; i < c.alphas.size(); ++i) {
            const std::uint32_t alpha = rgba[i * 4 + 3];
            if (i < c.passing) {
                EXPECT_GE(alpha, threshold + 8) << "texel " << i;
            } else if (c.alphas[i] > 0) {
                EXPECT_LE(alpha + 8, threshold) << "texel " << i;
            } else {
                EXPECT_EQ(alpha, 0u) << "texel " << i;
            }
            EXPECT_EQ(rgba[i * 4], 10u);
        }
    }
}

// --- Determinism ---------------------------------------------------------------------------

TEST(MipChain, SameBytesForEveryWorkerCount) {
    const std::uint32_t width = 1100;
    const std::uint32_t height = 700;
    const Bytes pixels = busy_picture(width, height);
    for (const bool srgb : {false, true}) {
        bimg::MipOptions options;
        options.srgb = srgb;
        options.edge = srgb ? bimg::MipEdge::Wrap : bimg::MipEdge::Clamp;
        options.alphaCutoff = 0.4;
        options.numWorkers = 1;
        const std::vector<Level> one = make_chain(pixels, width, height, options);
        for (const std::uint32_t workers : {2u, 3u, 8u, 0u}) {
            options.numWorkers = workers;
            const std::vector<Level> many = make_chain(pixels, width, height, options);
            ASSERT_EQ(many.size(), one.size());
            for (std::size_t level = 1; level < one.size(); ++level) {
                EXPECT_EQ(many[level].texels, one[level].texels)
                    << workers << " workers, level " << level;
            }
        }
    }
}

// Integer and IEEE double arithmetic in a fixed order (no contraction), our own tables: these
// bytes are the same in every build (Release, Debug, sanitizers, -march=native) and on every
// machine. A change of the filter changes them on purpose, and these hashes with it (the last
// change: the clamp's clipped mass handed to the neighbours; normal maps unchanged).
TEST(MipChain, GoldenBytes) {
    const Bytes pixels = busy_picture(301, 157);
    struct Golden {
        const char* name;
        bimg::MipOptions options;
        std::uint64_t hash;
    };
    bimg::MipOptions srgb_wrap;
    srgb_wrap.srgb = true;
    srgb_wrap.edge = bimg::MipEdge::Wrap;
    srgb_wrap.alphaCutoff = 0.5;
    bimg::MipOptions normals;
    normals.normalMap = true;
    const Golden goldens[] = {
        {"linear clamp", bimg::MipOptions{}, 0xA2C7A957BB464FD5ull},
        {"srgb wrap cutoff", srgb_wrap, 0xD66AFCBAEFD5CADDull},
        {"normal map", normals, 0x773537DD9E2D6096ull},
    };
    for (const Golden& golden : goldens) {
        Bytes all;
        for (const Level& level : make_chain(pixels, 301, 157, golden.options)) {
            all.insert(all.end(), level.texels.begin(), level.texels.end());
        }
        EXPECT_EQ(tarnwick::testkit::fnv1a(all), golden.hash) << golden.name;
    }
}

}  // namespace
