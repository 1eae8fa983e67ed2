// bimg::PngReader against the stb decoder: every file the reader accepts must come out of stb
// with the same width, height, channel count and texels. Generated pictures (written here with
// stored zlib blocks), small fixtures made with zlib and Pillow, and the sample pictures are
// compared byte for byte; the unusual cases must be declined; the row sink's counts only grow
// and end at the height.
#include <bimg/png_reader.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarnwick_testing/png_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tarnwick::testkit::append_png_chunk;
using tarnwick::testkit::PngParts;
using tarnwick::testkit::write_png;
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

TEST(PngReader, FixturesMatchStb) {
    // Made by scripts/make_png_fixtures.py with zlib and Pillow.
    const char* names[] = {"grey_level6.png",      "grey_alpha_level1.png",
                           "rgb_level9.png",       "rgba_huffman_only.png",
                           "rgba_fixed.png",       "rgba_rle.png",
                           "rgb_long_matches.png", "rgb_many_idat.png",
                           "rgba_1x1.png",         "grey_trns.png",
                           "rgb_trns.png",         "palette.png",
                           "palette_trns.png",     "pillow_rgba_optimize.png",
                           "pillow_palette.png",   "pillow_grey_level0.png"};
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

// Bits least significant first, Huffman codes most significant bit first (RFC 1951, 3.1.1).
struct BitWriter {
    Bytes bytes = {0x78, 0x01};
    std::uint32_t used = 8;
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1) << used));
            ++used;
        }
    }
    void code(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bits((value >> i) & 1, 1);
        }
    }
};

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
    w.bits(0, 32);
    parts.stream = w.bytes;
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
    for (const std::uint8_t depth : {1, 2, 4}) {
        add("low depth grey", [depth](PngParts& p) {
            p.colour_type = 0;
            p.depth = depth;
            p.stream = zlib_stored(Bytes(4 * 2, 0));
        });
        add("low depth palette", [depth](PngParts& p) {
            p.colour_type = 3;
            p.depth = depth;
            p.palette = Bytes(48, 7);
            p.stream = zlib_stored(Bytes(4 * 2, 0));
        });
    }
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

}  // namespace
