// PNG files the fast reader takes are encoded while they decode: the real binary must give what
// the plain road gives (stb's decode, then the encode) byte for byte, with the same texts and
// status, also when the reader declines a file or gives up on it part-way.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion.h"
#include "tarnwick_testing/picture.h"
#include "tarnwick_testing/tool_process.h"
#include "tool_in_folder_test.h"

namespace tarnwick::testkit {
namespace {

// --- A small PNG writer: stored (uncompressed) deflate blocks, so every byte of the filtered
// rows is where the test puts it, in a valid zlib stream.

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<std::uint8_t>(ch);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string big_endian(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    }
    return bytes;
}

std::string chunk(const char* type, const std::string& data) {
    const std::string body = type + data;
    return big_endian(static_cast<std::uint32_t>(data.size())) + body + big_endian(crc32(body));
}

std::string zlib_stored(const std::string& raw) {
    std::string out("\x78\x01", 2);
    std::size_t at = 0;
    do {
        const std::size_t length = raw.size() - at < 65535 ? raw.size() - at : 65535;
        const bool last = at + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char ch : raw) {
        a = (a + static_cast<std::uint8_t>(ch)) % 65521;
        b = (b + a) % 65521;
    }
    return out + big_endian((b << 16) | a);
}

struct PngSpec {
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
void append_rows(std::string& raw, std::uint32_t width, std::uint32_t height, const PngSpec& spec,
                 bool last_pass) {
    const std::size_t row_bytes = std::size_t{width} * samples_of(spec.colour) * spec.depth / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool bad = last_pass && static_cast<int>(y) == spec.bad_filter_row;
        raw += static_cast<char>(bad ? 7 : 0);
        for (std::size_t x = 0; x < row_bytes; ++x) {
            raw += static_cast<char>((x * 7 + y * 13 + (x * y) / 5) & 0xFF);
        }
    }
}

std::string make_png(const PngSpec& spec) {
    std::string header = big_endian(spec.width) + big_endian(spec.height);
    header += static_cast<char>(spec.depth);
    header += static_cast<char>(spec.colour);
    header += std::string(2, '\0');
    header += static_cast<char>(spec.interlaced ? 1 : 0);
    std::string raw;
    if (spec.interlaced) {
        // Adam7: start column, start row, column step, row step of each pass.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (int p = 0; p < 7; ++p) {
            const auto w = static_cast<std::uint32_t>(
                (spec.width + static_cast<std::uint32_t>(passes[p][2] - passes[p][0] - 1)) /
                static_cast<std::uint32_t>(passes[p][2]));
            const auto h = static_cast<std::uint32_t>(
                (spec.height + static_cast<std::uint32_t>(passes[p][3] - passes[p][1] - 1)) /
                static_cast<std::uint32_t>(passes[p][3]));
            if (w > 0 && h > 0) {
                append_rows(raw, w, h, spec, p == 6);
            }
        }
    } else {
        append_rows(raw, spec.width, spec.height, spec, true);
    }
    std::string png("\x89PNG\r\n\x1A\n", 8);
    png += chunk("IHDR", header);
    if (spec.colour == 3) {
        std::string palette;
        std::string alpha;
        for (int i = 0; i < 256; ++i) {
            palette += static_cast<char>(i);
            palette += static_cast<char>(255 - i);
            palette += static_cast<char>((i * 3) & 0xFF);
            alpha += static_cast<char>(i < 128 ? 255 : i);
        }
        png += chunk("PLTE", palette);
        png += chunk("tRNS", alpha);
    }
    return png + chunk("IDAT", zlib_stored(raw)) + chunk("IEND", "");
}

std::string info_line(const std::string& message) { return "[INFO] main.cpp:N | " + message + "\n"; }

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
        expected.err = "[ERROR] main.cpp:N | Failed to decode image '" + name +
                       "': " + picture.reason + "\n";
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
    expected.out += info_line("Output: out.ktx (" + std::to_string(output.size()) +
                              " bytes, format=" + logged_format + ")");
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
        };
        const Format formats[] = {
            {{}, tools::CompressFormat::BC7, tools::EncodeQuality::Default, "BC7"},
            {{"--format", "astc", "--quality", "fastest"}, tools::CompressFormat::ASTC4x4,
             tools::EncodeQuality::Fastest, "ASTC4x4"},
        };
        for (const Format& format : formats) {
            SCOPED_TRACE(name + " as " + format.logged);
            tools::TextureSettings settings;
            settings.format = format.format;
            settings.quality = format.quality;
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
        PngSpec spec;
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
        const std::string bytes = make_png(c.spec);
        // The writer itself is checked: stb reads every good file and refuses the bad one.
        Picture picture;
        write_whole_file(in_folder(c.name), bytes);
        EXPECT_EQ(load_picture(in_folder(c.name), picture), !c.fails) << c.name;
        expect_plain_road(bytes, c.name);
    }
}

}  // namespace
}  // namespace tarnwick::testkit
