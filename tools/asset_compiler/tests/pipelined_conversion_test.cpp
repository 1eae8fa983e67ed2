// PNG files the fast reader takes are encoded while they decode, one level or a whole chain: the
// real binary must give what the plain road gives (stb's decode, then the encode) byte for byte,
// with the same texts and status, also when the reader declines a file or gives up on it
// part-way.

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "tarnwick_testing/picture.h"
#include "tarnwick_testing/png_writer.h"
#include "tarnwick_testing/tool_process.h"
#include "tool_in_folder_test.h"

namespace tarnwick::testkit {
namespace {

// What a made file holds: its header's numbers, and where its data goes bad.
struct MadePng {
    std::uint32_t width;
    std::uint32_t height;
    int depth;
    int colour;  // 0 grey, 2 RGB, 3 palette, 6 RGBA
    bool interlaced;
    int bad_filter_row;  // a filter byte of 7 (none such) on this row of the last pass; -1: none
};

int samples_of(int colour) { return colour == 2 ? 3 : colour == 6 ? 4 : 1; }

// A row of a pass: filter byte 0 (or the bad one), then bytes of a pattern that varies across
// and down, so that blocks differ.
void append_rows(PngBytes& raw, std::uint32_t width, std::uint32_t height, const MadePng& made,
                 bool last_pass) {
    const std::size_t row_bytes = std::size_t{width} * samples_of(made.colour) * made.depth / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool bad = last_pass && static_cast<int>(y) == made.bad_filter_row;
        raw.push_back(bad ? 7 : 0);
        for (std::size_t x = 0; x < row_bytes; ++x) {
            raw.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) / 5) & 0xFF));
        }
    }
}

// The file, in stored deflate blocks so that the bad filter byte reaches the decoder as written.
std::string make_png(const MadePng& made) {
    PngBytes raw;
    if (made.interlaced) {
        // Adam7: start column, start row, column step, row step of each pass.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (int p = 0; p < 7; ++p) {
            const auto w = static_cast<std::uint32_t>(
                (made.width + static_cast<std::uint32_t>(passes[p][2] - passes[p][0] - 1)) /
                static_cast<std::uint32_t>(passes[p][2]));
            const auto h = static_cast<std::uint32_t>(
                (made.height + static_cast<std::uint32_t>(passes[p][3] - passes[p][1] - 1)) /
                static_cast<std::uint32_t>(passes[p][3]));
            if (w > 0 && h > 0) {
                append_rows(raw, w, h, made, p == 6);
            }
        }
    } else {
        append_rows(raw, made.width, made.height, made, true);
    }
    PngParts parts;
    parts.width = made.width;
    parts.height = made.height;
    parts.colour_type = static_cast<std::uint8_t>(made.colour);
    parts.depth = static_cast<std::uint8_t>(made.depth);
    parts.interlace = made.interlaced ? 1 : 0;
    if (made.colour == 3) {
        for (int i = 0; i < 256; ++i) {
            parts.palette.push_back(static_cast<std::uint8_t>(i));
            parts.palette.push_back(static_cast<std::uint8_t>(255 - i));
            parts.palette.push_back(static_cast<std::uint8_t>((i * 3) & 0xFF));
            parts.transparency.push_back(static_cast<std::uint8_t>(i < 128 ? 255 : i));
        }
    }
    parts.stream = zlib_stored(raw);
    const PngBytes png = write_png(parts);
    return std::string(png.begin(), png.end());
}

std::string info_line(const std::string& message) {
    return "[INFO] main.cpp:N | " + message + "\n";
}

// What the plain road does with these bytes, as the tool would log it and the file it writes.
struct Expected {
    std::string out;
    std::string err;
    int status = 1;
    std::string file;
};

Expected plain_road(const std::string& bytes, const std::string& name,
                    const tools::TextureSettings& settings, const char* logged_format) {
    Expected expected;
    tools::DecodeLimits limits;
    limits.format = settings.format;
    tools::DecodedPicture picture = tools::decode_picture(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), limits);
    if (picture.status != tools::DecodeStatus::Decoded) {
        expected.err =
            "[ERROR] main.cpp:N | Failed to decode image '" + name + "': " + picture.reason + "\n";
        return expected;
    }
    expected.out = info_line("Input: " + name + " (" + std::to_string(picture.width) + "x" +
                             std::to_string(picture.height) + ", " +
                             std::to_string(picture.channels) + " channels)");
    std::vector<std::uint8_t> output;
    if (!tools::encode_picture(picture, settings, output)) {
        return expected;
    }
    expected.status = 0;
    expected.file.assign(output.begin(), output.end());
    std::string extra;
    const std::uint32_t levels =
        tools::mip_levels_for(settings, static_cast<std::uint32_t>(picture.width),
                              static_cast<std::uint32_t>(picture.height));
    if (levels > 1) {
        extra += ", levels=" + std::to_string(levels);
    }
    if (settings.srgb) {
        extra += ", colorspace=srgb";
    }
    expected.out += info_line("Output: out.ktx (" + std::to_string(output.size()) +
                              " bytes, format=" + logged_format + extra + ")");
    return expected;
}

class PipelinedConversionTest : public ToolInFolderTest {
protected:
    void expect_plain_road(const std::string& bytes, const std::string& name) {
        write_whole_file(in_folder(name), bytes);
        struct Format {
            std::vector<std::string> options;
            tools::CompressFormat format;
            tools::EncodeQuality quality;
            const char* logged;
            bool full_chain;  // --mips full: the lower levels made while level 0 encodes
            bool srgb;
            double alpha_cutoff;
        };
        const Format formats[] = {
            {{}, tools::CompressFormat::BC7, tools::EncodeQuality::Default, "BC7", false, false,
             0.0},
            {{"--format", "astc", "--quality", "fastest"}, tools::CompressFormat::ASTC4x4,
             tools::EncodeQuality::Fastest, "ASTC4x4", false, false, 0.0},
            {{"--mips", "full", "--alpha-cutoff", "0.5"}, tools::CompressFormat::BC7,
             tools::EncodeQuality::Default, "BC7", true, false, 0.5},
            {{"--format", "astc", "--quality", "fastest", "--mips", "full", "--colorspace", "srgb"},
             tools::CompressFormat::ASTC4x4, tools::EncodeQuality::Fastest, "ASTC4x4", true, true,
             0.0},
            // BC1 waits for every row (its file's name depends on all of the alpha); ASTC 6x6
            // bands are whole 6-row block rows; BC4 waits per block row as BC7 does, and its
            // chain's lower levels as they are made.
            {{"--format", "bc1"}, tools::CompressFormat::BC1, tools::EncodeQuality::Default, "BC1",
             false, false, 0.0},
            {{"--format", "astc6x6", "--quality", "fastest"}, tools::CompressFormat::ASTC6x6,
             tools::EncodeQuality::Fastest, "ASTC6x6", false, false, 0.0},
            {{"--format", "bc4"}, tools::CompressFormat::BC4, tools::EncodeQuality::Default, "BC4",
             false, false, 0.0},
            {{"--format", "bc4", "--mips", "full"}, tools::CompressFormat::BC4,
             tools::EncodeQuality::Default, "BC4", true, false, 0.0},
        };
        for (const Format& format : formats) {
            SCOPED_TRACE(name + " as " + format.logged + (format.full_chain ? " chain" : ""));
            tools::TextureSettings settings;
            settings.format = format.format;
            settings.quality = format.quality;
            settings.mip_levels = format.full_chain ? tools::k_full_mip_chain : 1;
            settings.srgb = format.srgb;
            settings.alpha_cutoff = format.alpha_cutoff;
            const Expected expected = plain_road(bytes, name, settings, format.logged);
            std::vector<std::string> args = {name, "out.ktx"};
            args.insert(args.end(), format.options.begin(), format.options.end());
            unlink(in_folder("out.ktx").c_str());
            const ToolRun result = run(args);
            ASSERT_TRUE(result.exited) << result.err;
            EXPECT_EQ(result.exit_status, expected.status);
            EXPECT_EQ(without_line_numbers(result.out), expected.out);
            EXPECT_EQ(without_line_numbers(result.err), expected.err);
            if (expected.status == 0) {
                EXPECT_TRUE(read_whole_file(in_folder("out.ktx")) == expected.file);
            } else {
                EXPECT_FALSE(path_exists(in_folder("out.ktx")));
            }
        }
    }
};

// The sample pictures (grey and RGBA, edge blocks on both sides) take the reader's road.
TEST_F(PipelinedConversionTest, SamplesGiveThePlainRoadsBytes) {
    for (const char* sample : {"horse.png", "cell.png", "microaneurysms.png"}) {
        expect_plain_road(read_whole_file(std::string(TW_SAMPLES_DIR) + "/" + sample), sample);
    }
}

// Files made here: taken by the reader (RGB with edge blocks, palette with transparency),
// declined by it (16 bits a sample, interlaced), and one it takes whose data turns out corrupt
// far down (an unknown filter byte in a valid zlib stream), which must end with stb's reason.
TEST_F(PipelinedConversionTest, MadeFilesGiveThePlainRoadsOutcome) {
    struct Case {
        const char* name;
        MadePng made;
        bool fails;
    };
    const Case cases[] = {
        {"rgb_67x203.png", {67, 203, 8, 2, false, -1}, false},
        {"palette_trns_30x41.png", {30, 41, 8, 3, false, -1}, false},
        {"grey16_13x9.png", {13, 9, 16, 0, false, -1}, false},
        {"interlaced_rgba_21x35.png", {21, 35, 8, 6, true, -1}, false},
        {"bad_filter_row_190_rgba_40x200.png", {40, 200, 8, 6, false, 190}, true},
    };
    for (const Case& c : cases) {
        const std::string bytes = make_png(c.made);
        // The writer itself is checked: stb reads every good file and refuses the bad one.
        Picture picture;
        write_whole_file(in_folder(c.name), bytes);
        EXPECT_EQ(load_picture(in_folder(c.name), picture), !c.fails) << c.name;
        expect_plain_road(bytes, c.name);
    }
}

// Files refused the same way on both roads, from the header or from the rows: a palette index
// beyond the palette (stb would give those texels different bytes from run to run), on the
// reader's one thread and on its row thread; pictures stb finds too large (the reader must not
// take them, nor allocate for them).
TEST_F(PipelinedConversionTest, RefusalsAreThePlainRoads) {
    struct Case {
        const char* name;
        PngParts parts;
        const char* reason;
    };
    std::vector<Case> cases;
    for (const std::uint32_t width : {24u, 1500u}) {
        PngParts parts;
        parts.width = width;
        parts.height = width == 24 ? 10 : 700;
        parts.colour_type = 3;
        for (int i = 0; i < 16 * 3; ++i) {
            parts.palette.push_back(static_cast<std::uint8_t>(i * 5));
        }
        PngBytes rows((width + 1) * parts.height, 1);
        for (std::uint32_t y = 0; y < parts.height; ++y) {
            rows[y * (width + 1)] = 0;
        }
        rows[(width + 1) * (parts.height - 2) + 5] = 16;
        parts.stream = zlib_stored(rows);
        cases.push_back({width == 24 ? "index_16_of_16.png" : "index_16_of_16_large.png", parts,
                         "palette index beyond the palette"});
    }
    const std::uint32_t too_large[][3] = {
        {65532, 4097, 6}, {65532, 4097, 3}, {16384, 21846, 2}, {8388608, 63, 6}};
    for (const auto& size : too_large) {
        PngParts parts;
        parts.width = size[0];
        parts.height = size[1];
        parts.colour_type = static_cast<std::uint8_t>(size[2]);
        if (size[2] == 3) {
            parts.palette = PngBytes(12, 0);
        }
        parts.stream = zlib_stored(PngBytes(4096, 0));
        cases.push_back({"too_large.png", parts, "too large"});
    }
    for (const Case& c : cases) {
        const PngBytes png = write_png(c.parts);
        const std::string bytes(png.begin(), png.end());
        tools::DecodedPicture picture = tools::decode_picture(png.data(), png.size(), {});
        EXPECT_EQ(picture.status, tools::DecodeStatus::Failed) << c.name;
        EXPECT_STREQ(picture.reason, c.reason) << c.name;
        expect_plain_road(bytes, c.name);
    }
}

// A palette picture of depth bits a sample, entries palette entries, every texel index 0 but
// the first of the last byte of the stream's last row, which is beyond (index entries) when
// beyond; interlaced (Adam7) or not; a tEXt chunk between two IDATs when split.
std::string palette_png(std::uint32_t width, std::uint32_t height, int depth, bool interlaced,
                        std::uint32_t entries, bool beyond, bool split) {
    PngBytes raw;
    const auto add_rows = [&](std::uint32_t w, std::uint32_t h) {
        const std::size_t row_bytes = (std::size_t{w} * static_cast<std::size_t>(depth) + 7) / 8;
        raw.resize(raw.size() + h * (row_bytes + 1), 0);
    };
    if (interlaced) {
        const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : passes) {
            const std::uint32_t w = (width + pass[2] - pass[0] - 1) / pass[2];
            const std::uint32_t h = (height + pass[3] - pass[1] - 1) / pass[3];
            if (w > 0 && h > 0) {
                add_rows(w, h);
            }
        }
    } else {
        add_rows(width, height);
    }
    if (beyond) {
        raw.back() = static_cast<std::uint8_t>(entries << (8 - depth));
    }
    PngParts parts;
    parts.width = width;
    parts.height = height;
    parts.colour_type = 3;
    parts.depth = static_cast<std::uint8_t>(depth);
    parts.interlace = interlaced ? 1 : 0;
    for (std::uint32_t i = 0; i < 3 * entries; ++i) {
        parts.palette.push_back(static_cast<std::uint8_t>(i * 29 + 3));
    }
    parts.stream = zlib_stored(raw);
    PngBytes png = write_png(parts);
    if (split) {
        // IHDR, PLTE, IDAT, IEND as written: the IDAT cut in two around a tEXt chunk.
        const std::size_t idat = 8 + 25 + 12 + parts.palette.size();
        const PngBytes data(
            png.begin() + static_cast<std::ptrdiff_t>(idat + 8),
            png.begin() + static_cast<std::ptrdiff_t>(idat + 8 + parts.stream.size()));
        PngBytes rebuilt(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat));
        const std::size_t half = data.size() / 2;
        append_png_chunk(rebuilt, "IDAT",
                         PngBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half)));
        append_png_chunk(rebuilt, "tEXt", PngBytes{'a', 0, 'b'});
        append_png_chunk(rebuilt, "IDAT",
                         PngBytes(data.begin() + static_cast<std::ptrdiff_t>(half), data.end()));
        append_png_chunk(rebuilt, "IEND", {});
        png = rebuilt;
    }
    return std::string(png.begin(), png.end());
}

// Palette files whose indices reach entries the file never set, on both roads and at every
// depth: those the reader takes (refused from its rows, on one thread and on the row thread)
// and those it declines, which stb decodes (interlaced, the image data split by another chunk,
// a PLTE after the image data). Each either gives stb's texels of the file, the same bytes on
// every run, or is refused with the one reason; never the run-to-run bytes stb alone gives.
TEST_F(PipelinedConversionTest, PaletteIndicesBeyondThePaletteGiveOneOutcome) {
    struct Case {
        std::string name;
        std::string bytes;
        bool refused;
    };
    std::vector<Case> cases;
    for (const int depth : {1, 2, 4, 8}) {
        const std::uint32_t entries = depth == 8 ? 16 : (1u << depth) - 1;
        const std::string d = std::to_string(depth);
        cases.push_back(
            {"beyond_" + d + ".png", palette_png(37, 9, depth, false, entries, true, false), true});
        cases.push_back({"inside_" + d + ".png",
                         palette_png(37, 9, depth, false, entries, false, false), false});
        cases.push_back({"beyond_interlaced_" + d + ".png",
                         palette_png(45, 19, depth, true, entries, true, false), true});
        cases.push_back({"inside_interlaced_" + d + ".png",
                         palette_png(45, 19, depth, true, entries, false, false), false});
        cases.push_back({"beyond_split_" + d + ".png",
                         palette_png(29, 7, depth, false, entries, true, true), true});
    }
    for (const int depth : {1, 4}) {
        cases.push_back({"beyond_large_" + std::to_string(depth) + ".png",
                         palette_png(3001, 1203, depth, false, (1u << depth) - 1, true, false),
                         true});
    }
    {
        // 16 entries before the image data, 17 after it: index 16 is set, and stb uses it.
        std::string png = palette_png(13, 5, 8, false, 16, true, false);
        PngBytes later;
        for (int i = 0; i < 17 * 3; ++i) {
            later.push_back(static_cast<std::uint8_t>(200 - i));
        }
        PngBytes tail;
        append_png_chunk(tail, "PLTE", later);
        png.insert(png.size() - 12, std::string(tail.begin(), tail.end()));
        cases.push_back({"palette_after_data.png", png, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        tools::DecodedPicture picture = tools::decode_picture(data, c.bytes.size(), {});
        if (c.refused) {
            EXPECT_EQ(picture.status, tools::DecodeStatus::Failed);
            EXPECT_STREQ(picture.reason, "palette index beyond the palette");
        } else {
            ASSERT_EQ(picture.status, tools::DecodeStatus::Decoded) << picture.reason;
            int w = 0;
            int h = 0;
            int n = 0;
            stbi_uc* stb =
                stbi_load_from_memory(data, static_cast<int>(c.bytes.size()), &w, &h, &n, 4);
            ASSERT_NE(stb, nullptr);
            EXPECT_EQ(n, picture.channels);
            EXPECT_EQ(std::memcmp(stb, picture.pixels.get(), std::size_t(w) * std::size_t(h) * 4),
                      0);
            stbi_image_free(stb);
        }
        // The binary, twice: the plain road's outcome each time.
        expect_plain_road(c.bytes, c.name);
        expect_plain_road(c.bytes, c.name);
    }
}

}  // namespace
}  // namespace tarnwick::testkit
