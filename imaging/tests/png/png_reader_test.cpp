// bimg::PngReader against the stb decoder: every file the reader accepts must come out of stb
// with the same width, height, channel count and texels. Generated pictures (written here with
// stored zlib blocks), small fixtures made with zlib and Pillow, and the sample pictures are
// compared byte for byte; the unusual cases must be declined; the row sink's counts only grow
// and end at the height.
#include <bimg/png_reader.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png/png_adler.h"
#include "tarnwick_testing/png_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tarnwick::testkit::append_png_chunk;
using tarnwick::testkit::DeflateBits;
using tarnwick::testkit::PngParts;
using tarnwick::testkit::write_png;
using tarnwick::testkit::zlib_adler32;
using tarnwick::testkit::zlib_stored;

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of samples (row_bytes each) filtered, row y with filter (y + first_filter) % 5.
Bytes filter_rows(const Bytes& samples, std::size_t row_bytes, int bpp, int first_filter) {
    Bytes out;
    const std::size_t rows = samples.size() / row_bytes;
    for (std::size_t y = 0; y < rows; ++y) {
        const int type = static_cast<int>((y + static_cast<std::size_t>(first_filter)) % 5);
        out.push_back(static_cast<std::uint8_t>(type));
        const std::uint8_t* row = samples.data() + y * row_bytes;
        const std::uint8_t* up = y > 0 ? row - row_bytes : nullptr;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c = up != nullptr && i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
            const int predictors[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            out.push_back(static_cast<std::uint8_t>(row[i] - predictors[type]));
        }
    }
    return out;
}

int samples_per_pixel(int colour_type) {
    return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

// Deterministic samples: gradients with a little noise, palette indices below palette_size.
Bytes make_samples(std::size_t count, std::uint32_t seed, int palette_size) {
    Bytes samples(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t noise = state >> 27;
        samples[i] = palette_size > 0 ? static_cast<std::uint8_t>((state >> 20) % palette_size)
                                      : static_cast<std::uint8_t>(i * 3 + noise);
    }
    return samples;
}

// ---- Both decoders on one file. ----

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes rgba;
    std::vector<std::uint32_t> rows_told;
};

void record_rows(void* user, std::uint32_t rows) {
    static_cast<std::vector<std::uint32_t>*>(user)->push_back(rows);
}

Decoded decode_ours(const Bytes& file) {
    Decoded result;
    bimg::PngReader reader;
    if (!reader.start(file.data(), file.size())) {
        return result;
    }
    result.width = static_cast<int>(reader.width());
    result.height = static_cast<int>(reader.height());
    result.channels = reader.channels();
    result.rgba.resize(std::size_t{reader.width()} * reader.height() * 4);
    bimg::PngRowSink sink;
    sink.rowsDone = record_rows;
    sink.userData = &result.rows_told;
    result.ok = reader.decode(result.rgba.data(), &sink);
    return result;
}

Decoded decode_stb(const Bytes& file) {
    Decoded result;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()),
                                            &result.width, &result.height, &result.channels, 4);
    if (pixels != nullptr) {
        result.ok = true;
        result.rgba.assign(pixels, pixels + std::size_t(result.width) * result.height * 4);
        stbi_image_free(pixels);
    }
    return result;
}

void expect_same_as_stb(const Bytes& file) {
    const Decoded ours = decode_ours(file);
    const Decoded stb = decode_stb(file);
    ASSERT_TRUE(ours.ok) << "the reader declined";
    ASSERT_TRUE(stb.ok) << stbi_failure_reason();
    EXPECT_EQ(ours.width, stb.width);
    EXPECT_EQ(ours.height, stb.height);
    EXPECT_EQ(ours.channels, stb.channels);
    EXPECT_TRUE(ours.rgba == stb.rgba) << "texels differ";
    ASSERT_FALSE(ours.rows_told.empty());
    for (std::size_t i = 1; i < ours.rows_told.size(); ++i) {
        EXPECT_LT(ours.rows_told[i - 1], ours.rows_told[i]);
    }
    EXPECT_EQ(ours.rows_told.back(), static_cast<std::uint32_t>(ours.height));
}

bool declined(const Bytes& file) {
    bimg::PngReader reader;
    if (!reader.start(file.data(), file.size())) {
        return true;
    }
    Bytes rgba(std::size_t{reader.width()} * reader.height() * 4);
    return !reader.decode(rgba.data(), nullptr);
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture of the given kind, filled and filtered, its stream of stored blocks.
PngParts generated(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                   bool transparency, std::uint32_t seed) {
    PngParts parts;
    parts.width = width;
    parts.height = height;
    parts.colour_type = colour_type;
    const int bpp = samples_per_pixel(colour_type);
    const int palette_size = colour_type == 3 ? 16 : 0;
    const std::size_t row_bytes = std::size_t{width} * bpp;
    const Bytes samples = make_samples(row_bytes * height, seed, palette_size);
    if (colour_type == 3) {
        for (int i = 0; i < palette_size * 3; ++i) {
            parts.palette.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        }
        if (transparency) {
            parts.transparency = {0, 64, 128, 200, 255};
        }
    } else if (transparency && colour_type == 0) {
        parts.transparency = {0, samples[0]};  // the first pixel's grey becomes transparent
    } else if (transparency && colour_type == 2) {
        parts.transparency = {0, samples[0], 0, samples[1], 0, samples[2]};
    }
    parts.stream =
        zlib_stored(filter_rows(samples, row_bytes, bpp, static_cast<int>(seed % 5)), 4093);
    return parts;
}

struct GeneratedCase {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t colour_type;
    bool transparency;
    std::size_t idat_size;
};

TEST(PngReader, GeneratedPicturesMatchStb) {
    const GeneratedCase cases[] = {
        {1, 1, 6, false, 0},
        {1, 1, 0, false, 0},
        {3, 5, 0, false, 0},
        {3, 5, 0, true, 0},
        {17, 9, 2, false, 0},
        {17, 9, 2, true, 7},
        {5, 7, 3, false, 0},
        {31, 6, 3, true, 0},
        {9, 11, 4, false, 0},
        {64, 4, 4, false, 13},
        {13, 10, 6, false, 0},
        {2, 2, 6, false, 1},
        {257, 70, 6, false, 0},
        {301, 90, 2, true, 0},
        {640, 120, 3, true, 20000},
        {1, 40, 2, false, 0},
        {1000, 1, 0, true, 0},
        {333, 71, 0, false, 0},
        // Large enough for the rows to be done on a second thread.
        {600, 450, 6, false, 0},
        {1024, 400, 2, true, 65536},
        {1500, 700, 3, true, 0},
    };
    std::uint32_t seed = 1;
    for (const GeneratedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " type " +
                     std::to_string(c.colour_type) + (c.transparency ? " tRNS" : ""));
        PngParts parts = generated(c.width, c.height, c.colour_type, c.transparency, seed++);
        parts.idat_size = c.idat_size;
        expect_same_as_stb(write_png(parts));
    }
}

// Rows of samples of depth bits (1, 2 or 4) packed most significant first, the bits after a
// row's last sample set to ones when pad_ones (they belong to no texel), then filtered bytewise.
PngParts packed_picture(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                        std::uint8_t depth, std::uint32_t palette_size, bool pad_ones,
                        std::uint32_t seed) {
    PngParts parts;
    parts.width = width;
    parts.height = height;
    parts.colour_type = colour_type;
    parts.depth = depth;
    const std::uint32_t levels = 1u << depth;
    const std::uint32_t limit = colour_type == 3 ? palette_size : levels;
    const std::size_t row_bytes = (std::size_t{width} * depth + 7) / 8;
    Bytes samples(row_bytes * height, 0);
    std::uint32_t state = seed * 2654435761u + 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = samples.data() + y * row_bytes;
        const std::size_t bits = std::size_t{width} * depth;
        for (std::size_t bit = bits; pad_ones && bit < row_bytes * 8; ++bit) {
            row[bit >> 3] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t v = (state >> 24) % limit;
            const std::size_t bit = std::size_t{x} * depth;
            row[bit >> 3] |= static_cast<std::uint8_t>(v << (8 - depth - (bit & 7)));
        }
    }
    if (colour_type == 3) {
        for (std::uint32_t i = 0; i < palette_size * 3; ++i) {
            parts.palette.push_back(static_cast<std::uint8_t>(i * 53 + seed));
        }
    }
    parts.stream =
        zlib_stored(filter_rows(samples, row_bytes, 1, static_cast<int>(seed % 5)), 4093);
    return parts;
}

// 1, 2 and 4-bit grey and palette pictures: widths that fill no whole last byte, padding bits
// of ones, palettes short of and longer than the depth's reach, tRNS, the row thread.
TEST(PngReader, PackedSamplesMatchStb) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint8_t colour_type;
        std::uint8_t depth;
        std::uint32_t palette_size;
        bool pad_ones;
        Bytes transparency;
    };
    const Case cases[] = {
        {1, 1, 3, 1, 2, false, {}},
        {9, 5, 3, 1, 2, true, {}},
        {13, 7, 3, 1, 1, true, {}},
        {7, 3, 3, 2, 3, true, {0, 128}},
        {30, 9, 3, 2, 4, false, {}},
        {5, 11, 3, 4, 16, true, {10, 20, 30}},
        {33, 8, 3, 4, 9, true, {}},
        {6, 4, 3, 4, 40, false, {}},  // more entries than four bits reach
        {3, 3, 3, 2, 4, true, {1, 2, 3, 4}},
        {1, 1, 0, 1, 0, false, {}},
        {11, 6, 0, 1, 0, true, {0, 1}},
        {9, 9, 0, 2, 0, true, {0, 2}},
        {17, 5, 0, 4, 0, true, {}},
        {21, 4, 0, 4, 0, false, {0, 15}},
        // Large enough for the rows to be done on a second thread.
        {3001, 1400, 3, 4, 16, true, {0, 9}},
        {8191, 1100, 3, 1, 2, true, {}},
        {4093, 2100, 0, 2, 0, true, {0, 1}},
    };
    std::uint32_t seed = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " type " +
                     std::to_string(c.colour_type) + " depth " + std::to_string(c.depth));
        PngParts parts = packed_picture(c.width, c.height, c.colour_type, c.depth, c.palette_size,
                                        c.pad_ones, seed++);
        parts.transparency = c.transparency;
        expect_same_as_stb(write_png(parts));
    }
}

TEST(PngReader, FixturesMatchStb) {
    // Made by scripts/make_png_fixtures.py with zlib and Pillow.
    const char* names[] = {"grey_level6.png",      "grey_alpha_level1.png",
                           "rgb_level9.png",       "rgba_huffman_only.png",
                           "rgba_fixed.png",       "rgba_rle.png",
                           "rgb_long_matches.png", "rgb_many_idat.png",
                           "rgba_1x1.png",         "grey_trns.png",
                           "rgb_trns.png",         "palette.png",
                           "palette_trns.png",     "pillow_rgba_optimize.png",
                           "pillow_palette.png",   "pillow_grey_level0.png",
                           "palette_1bit.png",     "palette_2bit.png",
                           "palette_4bit.png",     "palette_2bit_trns.png",
                           "grey_1bit_trns.png",   "grey_2bit_trns.png",
                           "grey_4bit_trns.png",   "pillow_palette_4bit.png",
                           "pillow_grey_1bit.png"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Bytes file = read_file(std::string(TW_PNG_FIXTURES_DIR) + "/" + name);
        ASSERT_FALSE(file.empty());
        expect_same_as_stb(file);
    }
}

TEST(PngReader, SamplePicturesMatchStb) {
    for (const char* name : {"horse.png", "cell.png", "microaneurysms.png"}) {
        SCOPED_TRACE(name);
        const Bytes file = read_file(std::string(TW_SAMPLES_DIR) + "/" + name);
        ASSERT_FALSE(file.empty());
        expect_same_as_stb(file);
    }
}

// ---- Declines. ----

using BitWriter = DeflateBits;

// The hand-made fixed Huffman streams below are right: this one decodes, a match overlapping
// its own output included.
TEST(PngReader, HandMadeFixedBlockMatchesStb) {
    PngParts parts;
    parts.width = 4;
    parts.colour_type = 0;
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.code(0x30 + 0, 8);  // literal 0: the filter byte
    w.code(0x30 + 9, 8);  // literal 9
    w.code(1, 7);         // symbol 257: length 3
    w.code(0, 5);         // distance 1
    w.code(0, 7);         // end of block
    parts.stream = w.finish({0, 9, 9, 9, 9});
    const Bytes file = write_png(parts);
    expect_same_as_stb(file);
    const Decoded ours = decode_ours(file);
    EXPECT_EQ(ours.rgba, Bytes({9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255}));
}

TEST(PngReader, DeclinesWhatItDoesNotTake) {
    const PngParts base = generated(6, 4, 2, false, 3);
    ASSERT_FALSE(declined(write_png(base)));
    const Bytes raw_rows = filter_rows(make_samples(6 * 3 * 4, 3, 0), 6 * 3, 3, 3);

    struct Case {
        const char* name;
        PngParts parts;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto change) {
        PngParts parts = base;
        change(parts);
        cases.push_back({name, parts});
    };
    add("interlaced", [](PngParts& p) { p.interlace = 1; });
    add("16-bit", [](PngParts& p) {
        p.depth = 16;
        p.stream = zlib_stored(Bytes(4 * (6 * 6 + 1), 0));
    });
    add("4-bit RGB", [](PngParts& p) {
        p.depth = 4;
        p.stream = zlib_stored(Bytes(4 * (9 + 1), 0));
    });
    add("2-bit grey key beyond the depth", [](PngParts& p) {
        p.colour_type = 0;
        p.depth = 2;
        p.transparency = {0, 4};
        p.stream = zlib_stored(Bytes(4 * 3, 0));
    });
    add("bad zlib check bits", [](PngParts& p) { p.stream[1] ^= 1; });
    add("zlib method 7", [](PngParts& p) {
        p.stream[0] = 0x77;
        p.stream[1] = static_cast<std::uint8_t>(31 - (0x77 * 256) % 31);
    });
    add("zlib preset dictionary", [](PngParts& p) {
        p.stream[0] = 0x78;
        p.stream[1] = static_cast<std::uint8_t>(0x20 + (31 - (0x7820 % 31)) % 31);
    });
    add("filter type 5", [&](PngParts& p) {
        Bytes rows = raw_rows;
        rows[19] = 5;  // the second row's filter byte
        p.stream = zlib_stored(rows);
    });
    add("one inflated byte more", [&](PngParts& p) {
        Bytes rows = raw_rows;
        rows.push_back(0);
        p.stream = zlib_stored(rows);
    });
    add("one inflated byte less",
        [&](PngParts& p) { p.stream = zlib_stored(Bytes(raw_rows.begin(), raw_rows.end() - 1)); });
    add("no final block", [&](PngParts& p) { p.stream = zlib_stored(raw_rows, 65535, false); });
    // stb reads no Adler-32 at all; a wrong or missing one is left to it.
    for (const std::size_t cut : {1, 2, 3, 4}) {
        add("Adler-32 cut short", [cut](PngParts& p) { p.stream.resize(p.stream.size() - cut); });
    }
    add("Adler-32 altered", [](PngParts& p) { p.stream.back() ^= 0x40; });
    add("Adler-32 of other bytes", [&](PngParts& p) {
        Bytes rows = raw_rows;
        p.stream = zlib_stored(rows);
        rows[3] ^= 1;
        const std::uint32_t other = zlib_adler32(rows);
        for (int i = 0; i < 4; ++i) {
            p.stream[p.stream.size() - 4 + i] = static_cast<std::uint8_t>(other >> (24 - 8 * i));
        }
    });
    add("stored length check", [](PngParts& p) { p.stream[5] ^= 0x10; });
    add("no IEND", [](PngParts& p) { p.iend = false; });
    add("tRNS with alpha", [](PngParts& p) {
        p.colour_type = 6;
        p.transparency = {0, 1, 0, 2, 0, 3, 0, 4};
    });
    add("16-bit tRNS key", [](PngParts& p) { p.transparency = {1, 0, 0, 0, 0, 0}; });
    add("palette index beyond the palette", [&](PngParts& p) {
        p.colour_type = 3;
        p.palette = Bytes(3 * 16, 9);
        Bytes rows(4 * 7, 0);
        rows[7 + 3] = 16;
        p.stream = zlib_stored(rows);
    });
    add("palette missing", [&](PngParts& p) {
        p.colour_type = 3;
        p.stream = zlib_stored(Bytes(4 * 7, 0));
    });
    add("PLTE on grey", [&](PngParts& p) {
        p.colour_type = 0;
        p.palette = Bytes(3 * 4, 9);
        p.stream = zlib_stored(Bytes(4 * 7, 0));
    });
    // Fixed Huffman: a match of 3 at distance 1 before any byte, then the end of block.
    add("distance before the start", [](PngParts& p) {
        p.width = 2;
        p.height = 1;
        p.colour_type = 0;
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(1, 7);  // symbol 257: length 3
        w.code(0, 5);  // distance 1
        w.code(0, 7);  // end of block
        w.bits(0, 32);
        p.stream = w.bytes;
    });
    add("length symbol 286", [](PngParts& p) {
        p.width = 2;
        p.height = 1;
        p.colour_type = 0;
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(0x30, 8);  // literal 0
        w.code(0xc6, 8);  // symbol 286
        w.bits(0, 32);
        p.stream = w.bytes;
    });
    add("over-subscribed code lengths code", [](PngParts& p) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(15, 4);
        for (int i = 0; i < 19; ++i) {
            w.bits(1, 3);
        }
        w.bits(0, 32);
        p.stream = w.bytes;
    });
    add("incomplete code lengths code", [](PngParts& p) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4);
        w.bits(1, 3);  // symbol 16 alone, one bit long
        w.bits(0, 9);
        w.bits(0, 32);
        p.stream = w.bytes;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(declined(write_png(c.parts)));
    }

    // Chunks: an unknown critical one, CgBI, IDATs with another chunk between them.
    const Bytes whole = write_png(base);
    const Bytes signature_and_header(whole.begin(), whole.begin() + 33);
    const Bytes image_data = base.stream;
    const Bytes half_a(image_data.begin(), image_data.begin() + 10);
    const Bytes half_b(image_data.begin() + 10, image_data.end());
    struct Layout {
        const char* name;
        std::vector<std::pair<const char*, Bytes>> chunks;
    };
    const Layout layouts[] = {
        {"unknown critical chunk", {{"ZZZZ", {}}, {"IDAT", image_data}, {"IEND", {}}}},
        {"CgBI", {{"CgBI", {0, 0, 0, 0}}, {"IDAT", image_data}, {"IEND", {}}}},
        {"IDATs apart", {{"IDAT", half_a}, {"tEXt", {65, 0, 66}}, {"IDAT", half_b}, {"IEND", {}}}},
        {"critical chunk after IDAT", {{"IDAT", image_data}, {"PLTE", {1, 2, 3}}, {"IEND", {}}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Bytes file = signature_and_header;
        for (const auto& [type, data] : layout.chunks) {
            append_png_chunk(file, type, data);
        }
        EXPECT_TRUE(declined(file));
    }
}

// Faults found by the row thread of a large picture: the decode fails all the same.
TEST(PngReader, DeclinesBadRowsOfLargePictures) {
    for (const int colour_type : {6, 3}) {
        SCOPED_TRACE(colour_type);
        const std::uint32_t width = 700;
        const std::uint32_t height = 500;
        const std::size_t row_bytes = std::size_t{width} * samples_per_pixel(colour_type) + 1;
        PngParts parts = generated(width, height, static_cast<std::uint8_t>(colour_type), false, 4);
        ASSERT_FALSE(declined(write_png(parts)));
        Bytes rows(row_bytes * height, 0);
        if (colour_type == 6) {
            rows[row_bytes * (height - 2)] = 7;  // a filter type beyond 4, near the end
        } else {
            rows[row_bytes * (height - 1) + 5] = 200;  // an index beyond the 16 colours
        }
        parts.stream = zlib_stored(rows);
        EXPECT_TRUE(declined(write_png(parts)));
    }
}

TEST(PngReader, DeclinesEveryTruncatedPrefix) {
    const Bytes file = write_png(generated(5, 3, 6, false, 9));
    ASSERT_FALSE(declined(file));
    for (std::size_t size = 0; size < file.size(); ++size) {
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_TRUE(declined(prefix)) << size << " bytes";
    }
}

// ---- Chunk boundaries, block costs, check values, palettes, sizes. ----

// The IDAT data of a file, whole, and the file again with that stream cut into IDATs of the
// given sizes (cycled; 0 is an empty chunk) and everything else as it was.
Bytes idat_stream(const Bytes& file) {
    Bytes stream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = (std::size_t{file[at]} << 24) |
                                   (std::size_t{file[at + 1]} << 16) |
                                   (std::size_t{file[at + 2]} << 8) | file[at + 3];
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
            stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    return stream;
}

Bytes with_idat_pieces(const Bytes& file, const std::vector<std::size_t>& pieces) {
    Bytes out(file.begin(), file.begin() + 8);
    const Bytes stream = idat_stream(file);
    bool written = false;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = (std::size_t{file[at]} << 24) |
                                   (std::size_t{file[at + 1]} << 16) |
                                   (std::size_t{file[at + 2]} << 8) | file[at + 3];
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) != 0) {
            out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(12 + length));
        } else if (!written) {
            written = true;
            std::size_t piece = 0;
            for (std::size_t done = 0; done < stream.size();) {
                const std::size_t n =
                    std::min(pieces[piece++ % pieces.size()], stream.size() - done);
                append_png_chunk(out, "IDAT",
                                 Bytes(stream.begin() + static_cast<std::ptrdiff_t>(done),
                                       stream.begin() + static_cast<std::ptrdiff_t>(done + n)));
                done += n;
            }
        }
        at += 12 + length;
    }
    return out;
}

// An RGBA picture coded with the fixed code: its rows as literals in one block that is not the
// last and ends on a byte boundary, then a final block of two matches at distance 1 of 258 and
// tail - 258 bytes (long enough that the first block ends while the decoder is still in its
// fast loop; the tail moves the end of block among the loop's three symbols a step), the
// Adler-32, and padding with a bit set. first_block_end: the stream offset where the
// first block ends.
struct FixedLayout {
    Bytes raw;
    Bytes stream;
    std::size_t first_block_end = 0;
};

FixedLayout fixed_layout(std::uint32_t width, std::uint32_t height, std::size_t tail) {
    const std::size_t row = std::size_t{width} * 4 + 1;
    FixedLayout layout;
    layout.raw.assign(row * height, 0);
    const std::size_t k_tail = tail;  // the matches: zeros, after a zero
    for (std::size_t i = 0; i + k_tail + 1 < layout.raw.size(); ++i) {
        layout.raw[i] = i % row == 0 ? 0 : static_cast<std::uint8_t>(i / row * 5 + (i % row) / 7);
    }
    // Literals of 144 and above take 9 bits: enough of them close the block on a byte boundary
    // (16 header bits, 3 block bits, 7 for the end of block).
    auto bits_of_literals = [&] {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i + k_tail < layout.raw.size(); ++i) {
            bits += layout.raw[i] < 144 ? 8 : 9;
        }
        return bits;
    };
    for (std::size_t i = 1; (16 + 3 + bits_of_literals() + 7) % 8 != 0; ++i) {
        layout.raw[i] = static_cast<std::uint8_t>(layout.raw[i] < 144 ? 200 : layout.raw[i]);
    }
    DeflateBits w;
    w.bits(0, 1);
    w.bits(1, 2);
    for (std::size_t i = 0; i + k_tail < layout.raw.size(); ++i) {
        w.fixed_symbol(layout.raw[i]);
    }
    w.fixed_symbol(256);
    layout.first_block_end = w.bytes.size();
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_symbol(285);  // length 258
    w.fixed_distance(0);  // distance 1
    w.fixed_symbol(284);  // lengths 227 to 258 by 5 extra bits
    w.bits(static_cast<std::uint32_t>(tail - 258 - 227), 5);
    w.fixed_distance(0);
    w.fixed_symbol(256);
    layout.stream = w.finish(layout.raw);
    // Padding, long enough that the chunk after the block's end still holds eight bytes.
    layout.stream.insert(layout.stream.end(), {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return layout;
}

// Wherever the IDAT chunks split the stream, inside codes, at block ends and with empty chunks
// between, the texels are stb's: the bit buffer's refill crosses chunks without ever shifting
// by the word's width.
TEST(PngReader, ChunkBoundariesAnywhereMatchStb) {
    for (const std::uint32_t size : {128u, 600u}) {  // one thread, and the row thread
        for (const std::size_t tail : {514u, 515u, 516u}) {
            SCOPED_TRACE(std::to_string(size) + " tail " + std::to_string(tail));
            const std::uint32_t height = size == 128 ? 8 : 450;
            const FixedLayout layout = fixed_layout(size, height, tail);
            PngParts parts;
            parts.width = size;
            parts.height = height;
            parts.stream = layout.stream;
            // The first chunk ending from 9 bytes before the block's end to 9 after it (on the
            // large picture, only where the fault was: the refill after the block crossed it).
            const std::size_t from = layout.first_block_end - (size == 128 ? 9 : 0);
            for (std::size_t first = from; first <= layout.first_block_end + 9; ++first) {
                SCOPED_TRACE(first);
                parts.idat_pieces = {first, layout.stream.size()};
                expect_same_as_stb(write_png(parts));
                if (size == 128) {
                    parts.idat_pieces = {first, 0, 1, 0, layout.stream.size()};
                    expect_same_as_stb(write_png(parts));
                }
            }
            if (size == 128) {
                for (std::size_t piece = 1; piece <= 17; ++piece) {
                    parts.idat_pieces = {piece};
                    expect_same_as_stb(write_png(parts));
                }
            }
        }
    }
    // Streams of zlib's own (stored, fixed and dynamic blocks) cut into chunks of 1 to 17 bytes
    // and empty ones; cell.png is large enough for the row thread.
    std::vector<std::size_t> small_pieces;
    for (std::size_t piece = 1; piece <= 17; ++piece) {
        small_pieces.push_back(piece);
        small_pieces.push_back(piece % 3 == 0 ? 0 : piece);
    }
    std::vector<Bytes> files;
    for (const char* name :
         {"rgb_level9.png", "rgba_huffman_only.png", "rgba_fixed.png", "rgba_rle.png",
          "rgb_long_matches.png", "pillow_palette.png", "grey_alpha_level1.png"}) {
        files.push_back(read_file(std::string(TW_PNG_FIXTURES_DIR) + "/" + name));
    }
    files.push_back(read_file(std::string(TW_SAMPLES_DIR) + "/cell.png"));
    for (const Bytes& file : files) {
        ASSERT_FALSE(file.empty());
        expect_same_as_stb(with_idat_pieces(file, small_pieces));
        expect_same_as_stb(with_idat_pieces(file, {1}));
    }
}

// A fixed block costs no table work: a stream of many empty fixed blocks before its data
// decodes as stb decodes it (a file of 4 million of them took 31 s when each built the tables).
TEST(PngReader, ManyEmptyFixedBlocksMatchStb) {
    const Bytes raw = {0, 10, 20, 30, 40};
    DeflateBits w;
    for (int i = 0; i < 100000; ++i) {
        w.bits(0, 1);
        w.bits(1, 2);
        w.fixed_symbol(256);
    }
    w.bits(1, 1);
    w.bits(1, 2);
    for (const std::uint8_t v : raw) {
        w.fixed_symbol(v);
    }
    w.fixed_symbol(256);
    PngParts parts;
    parts.stream = w.finish(raw);
    parts.idat_size = 8192;
    expect_same_as_stb(write_png(parts));
}

// The check value over any length, from any start (the vector path runs in blocks of 16).
TEST(PngReader, Adler32MatchesTheDefinition) {
    Bytes data(20000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(255 - (i * 7919 % 13 == 0 ? 0 : i % 251));
    }
    for (const std::size_t size : {0, 1, 15, 16, 17, 5551, 5552, 5553, 11104, 20000}) {
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(bimg::png::adler32(1, part.data(), part.size()), zlib_adler32(part)) << size;
        const std::size_t half = size / 3;
        EXPECT_EQ(bimg::png::adler32(bimg::png::adler32(1, part.data(), half), part.data() + half,
                                     size - half),
                  zlib_adler32(part))
            << size;
    }
    const Bytes ones(70000, 255);
    EXPECT_EQ(bimg::png::adler32(1, ones.data(), ones.size()), zlib_adler32(ones));
}

// Bytes after a correct Adler-32 are not read, by stb nor the reader.
TEST(PngReader, BytesAfterTheAdlerMatchStb) {
    PngParts parts = generated(9, 4, 6, false, 5);
    parts.stream.insert(parts.stream.end(), {0x01, 0xff, 0x00});
    expect_same_as_stb(write_png(parts));
}

bimg::PngDecodeFault decode_fault(const Bytes& file) {
    bimg::PngReader reader;
    if (!reader.start(file.data(), file.size())) {
        return bimg::PngDecodeFault::Declined;
    }
    Bytes rgba(std::size_t{reader.width()} * reader.height() * 4);
    bimg::PngDecodeFault fault = bimg::PngDecodeFault::None;
    reader.decode(rgba.data(), nullptr, &fault);
    return fault;
}

// stb decodes an index beyond the palette from palette entries the file never wrote, different
// bytes from run to run: the reader names the fault so that the file is refused, on one thread
// and on the row thread alike, also where the stream itself is at fault after the picture's
// bytes (a wrong check value, more data); plain faults stay Declined.
TEST(PngReader, PaletteIndexBeyondThePaletteIsNamed) {
    for (const std::uint32_t width : {24u, 1500u}) {
        SCOPED_TRACE(width);
        PngParts parts = generated(width, 10, 3, false, 6);
        if (width > 1000) {
            parts.height = 700;
            parts = generated(width, 700, 3, false, 6);
        }
        ASSERT_EQ(decode_fault(write_png(parts)), bimg::PngDecodeFault::None);
        const std::size_t row = width + 1;
        Bytes rows(row * parts.height, 0);
        rows[row * (parts.height - 3) + 7] = 16;  // the palette has 16 colours
        parts.stream = zlib_stored(rows);
        EXPECT_EQ(decode_fault(write_png(parts)), bimg::PngDecodeFault::PaletteIndex);
        parts.stream.back() ^= 1;  // with a wrong check value too: still refused
        EXPECT_EQ(decode_fault(write_png(parts)), bimg::PngDecodeFault::PaletteIndex);
        // The index in the last row of a stream holding more than the picture (stb takes the
        // picture's bytes and leaves the rest): refused too, in a stored and a fixed block.
        Bytes longer = rows;
        longer[longer.size() - 2] = 200;
        longer.resize(longer.size() + 7, 3);
        parts.stream = zlib_stored(longer);
        EXPECT_EQ(decode_fault(write_png(parts)), bimg::PngDecodeFault::PaletteIndex);
        DeflateBits fixed;
        fixed.bits(1, 1);
        fixed.bits(1, 2);
        for (const std::uint8_t v : longer) {
            fixed.fixed_symbol(v);
        }
        fixed.fixed_symbol(256);
        parts.stream = fixed.finish(longer);
        EXPECT_EQ(decode_fault(write_png(parts)), bimg::PngDecodeFault::PaletteIndex);
        rows[row * (parts.height - 3) + 7] = 15;
        parts.stream = zlib_stored(rows);
        parts.stream.back() ^= 1;
        EXPECT_EQ(decode_fault(write_png(parts)), bimg::PngDecodeFault::Declined);
    }
}

// The same at 1, 2 and 4 bits: a palette one entry short of the depth's reach and one texel,
// the last of a row whose final byte is part padding, at the index beyond; padding bits that
// would index beyond are no texel and are not refused.
TEST(PngReader, PackedPaletteIndexBeyondThePaletteIsNamed) {
    for (const std::uint8_t depth : {1, 2, 4}) {
        for (const std::uint32_t width : {11u, 3003u}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(width));
            const std::uint32_t height = width > 1000 ? 1500 : 6;
            const std::uint32_t entries = (1u << depth) - 1;
            PngParts parts = packed_picture(width, height, 3, depth, entries, true, depth);
            const Bytes file = write_png(parts);
            ASSERT_EQ(decode_fault(file), bimg::PngDecodeFault::None);
            expect_same_as_stb(file);
            const std::size_t row_bytes = (std::size_t{width} * depth + 7) / 8;
            Bytes rows(height * (row_bytes + 1), 0);
            const std::size_t bit = std::size_t{width - 1} * depth;
            const std::size_t y = height - 2;
            rows[y * (row_bytes + 1) + 1 + (bit >> 3)] =
                static_cast<std::uint8_t>(entries << (8 - depth - (bit & 7)));
            parts.stream = zlib_stored(rows);
            EXPECT_EQ(decode_fault(write_png(parts)), bimg::PngDecodeFault::PaletteIndex);
        }
    }
}

// stb's own bound on PNG pictures: width x height x samples (a palette as four) at most 2^30,
// either side at most 2^24. Beyond, the reader declines from the header, so stb says "too
// large" before any allocation; at the bound, the header is taken unless the RGBA8 result
// passes 2^31 - 1 bytes (stb fails on those after decoding; left to it).
TEST(PngReader, DeclinesPicturesStbFindsTooLarge) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint8_t colour_type;
        bool taken;
    };
    const Case cases[] = {
        {65532, 4097, 6, false}, {65532, 4096, 6, true},   {65532, 4097, 3, false},
        {65532, 4096, 3, true},  {16384, 21846, 2, false}, {16384, 21845, 2, true},
        {8388608, 63, 6, false}, {16384, 32769, 4, false}, {16384, 16384, 4, true},
        {16777217, 1, 0, false}, {1, 16777217, 0, false},  {23170, 23170, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " type " +
                     std::to_string(c.colour_type));
        PngParts parts;
        parts.width = c.width;
        parts.height = c.height;
        parts.colour_type = c.colour_type;
        if (c.colour_type == 3) {
            parts.palette = Bytes(12, 0);
        }
        parts.stream = zlib_stored(Bytes(64, 0));
        const Bytes file = write_png(parts);
        bimg::PngReader reader;
        EXPECT_EQ(reader.start(file.data(), file.size()), c.taken);  // allocates nothing
        int w = 0;
        int h = 0;
        int n = 0;
        if (!c.taken) {
            EXPECT_EQ(stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n),
                      0);
            stbi_uc* pixels =
                stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
            EXPECT_EQ(pixels, nullptr);
            EXPECT_STREQ(stbi_failure_reason(), "too large");
        }
    }
}

}  // namespace

// The copy stb decodes for a palette file: the file with, right after IHDR, a PLTE chunk (CRC
// right) of 256 entries of a colour no set entry has; no copy where stb's outcome would change
// or no index can reach an unset entry.
TEST(PngPaletteFill, InsertsOneColourAfterTheHeaderOnlyWhereEntriesAreUnset) {
    PngParts parts = packed_picture(9, 4, 3, 4, 15, true, 2);
    for (int i = 0; i < 3; ++i) {
        parts.palette[static_cast<std::size_t>(i)] = 0;
    }
    const Bytes file = write_png(parts);
    const bimg::PngPaletteFill fill = bimg::fill_png_palette(file.data(), file.size());
    ASSERT_TRUE(fill.filled);
    EXPECT_EQ(fill.colour[0], 1);  // (0, 0, 0) is entry 0's
    EXPECT_EQ(fill.colour[1], 0);
    EXPECT_EQ(fill.colour[2], 1);
    Bytes chunk;
    Bytes entries;
    for (int i = 0; i < 256; ++i) {
        entries.insert(entries.end(), fill.colour, fill.colour + 3);
    }
    append_png_chunk(chunk, "PLTE", entries);
    Bytes expected(file.begin(), file.begin() + 33);
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    expected.insert(expected.end(), file.begin() + 33, file.end());
    EXPECT_TRUE(fill.file == expected);

    struct Case {
        const char* name;
        PngParts parts;
    };
    std::vector<Case> unfilled;
    PngParts full = packed_picture(9, 4, 3, 4, 16, true, 2);
    unfilled.push_back({"every 4-bit index set", full});
    PngParts rgb = generated(5, 3, 2, false, 1);
    unfilled.push_back({"RGB", rgb});
    PngParts no_palette = parts;
    no_palette.palette.clear();
    unfilled.push_back({"no PLTE", no_palette});
    for (const Case& c : unfilled) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = write_png(c.parts);
        EXPECT_FALSE(bimg::fill_png_palette(bytes.data(), bytes.size()).filled);
    }
    // tRNS before PLTE: stb refuses the file as it is, which a PLTE ahead of both would hide.
    Bytes reordered(file.begin(), file.begin() + 33);
    append_png_chunk(reordered, "tRNS", Bytes{0});
    reordered.insert(reordered.end(), file.begin() + 33, file.end());
    EXPECT_FALSE(bimg::fill_png_palette(reordered.data(), reordered.size()).filled);
}
