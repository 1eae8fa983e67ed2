// Conversion runs of the real binary on real files: what it logs, where, with which status, and
// what lands at the output path.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"
#include "tool_in_folder_test.h"

namespace tarnwick::testkit {
namespace {

constexpr std::uint32_t k_gl_bptc_rgba = 0x8E8C;
constexpr std::uint32_t k_gl_astc_4x4_rgba = 0x93B0;

std::string fixture(const char* name) { return std::string(TW_TEST_DATA_DIR) + "/" + name; }

std::string info_line(const std::string& message) { return "[INFO] main.cpp:N | " + message + "\n"; }

std::string error_line(const std::string& message) {
    return "[ERROR] main.cpp:N | " + message + "\n";
}

std::string input_line(const std::string& path, int width, int height, int channels) {
    return info_line("Input: " + path + " (" + std::to_string(width) + "x" +
                     std::to_string(height) + ", " + std::to_string(channels) + " channels)");
}

std::uint32_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::size_t ktx_size(int width, int height) {
    return 68 + 16 * static_cast<std::size_t>((width + 3) / 4) *
                    static_cast<std::size_t>((height + 3) / 4);
}

// Checks the KTX1 words that depend on the run; the rest of the layout is the encoder's tests'.
void expect_ktx(const std::string& bytes, int width, int height, std::uint32_t internal_format) {
    ASSERT_EQ(bytes.size(), ktx_size(width, height));
    EXPECT_EQ(bytes.substr(0, 12), std::string("\xABKTX 11\xBB\r\n\x1A\n", 12));
    EXPECT_EQ(word_at(bytes, 28), internal_format);
    EXPECT_EQ(word_at(bytes, 36), static_cast<std::uint32_t>(width));
    EXPECT_EQ(word_at(bytes, 40), static_cast<std::uint32_t>(height));
    EXPECT_EQ(word_at(bytes, 64), bytes.size() - 68);
}

class ToolRunTest : public ToolInFolderTest {};

struct PictureCase {
    const char* file;
    int width;
    int height;
    int channels;  // the file's own count, as logged
};

const PictureCase k_pictures[] = {
    {"grey_5x3.png", 5, 3, 1},     {"grey16_4x4.png", 4, 4, 1},   {"rgb_8x8.jpg", 8, 8, 3},
    {"rgba_6x5.png", 6, 5, 4},     {"rgb_7x4.bmp", 7, 4, 3},      {"rgb_5x5.tga", 5, 5, 3},
    {"palette_9x6.gif", 9, 6, 4},
};

struct FormatCase {
    std::vector<std::string> options;
    const char* logged;
    std::uint32_t internal_format;
};

const FormatCase k_formats[] = {
    {{}, "BC7", k_gl_bptc_rgba},
    {{"--format", "astc", "--quality", "fastest"}, "ASTC4x4", k_gl_astc_4x4_rgba},
};

// A successful run logs exactly two information lines, input then output, and nothing on
// standard error; the file holds every block of the picture.
TEST_F(ToolRunTest, ConvertsEveryReadableFormatToBothBlockFormats) {
    for (const PictureCase& picture : k_pictures) {
        for (const FormatCase& format : k_formats) {
            SCOPED_TRACE(std::string(picture.file) + " as " + format.logged);
            std::vector<std::string> args = {fixture(picture.file), "out.ktx"};
            args.insert(args.end(), format.options.begin(), format.options.end());

            const ToolRun result = run(args);

            ASSERT_TRUE(result.exited) << result.err;
            EXPECT_EQ(result.exit_status, 0);
            const std::string expected_size = std::to_string(ktx_size(picture.width, picture.height));
            EXPECT_EQ(without_line_numbers(result.out),
                      input_line(fixture(picture.file), picture.width, picture.height,
                                 picture.channels) +
                          info_line("Output: out.ktx (" + expected_size + " bytes, format=" +
                                    format.logged + ")"));
            EXPECT_EQ(result.err, "");
            expect_ktx(read_whole_file(in_folder("out.ktx")), picture.width, picture.height,
                       format.internal_format);
        }
    }
}

// "auto" keeps whatever an earlier pair chose; a later pair overrides an earlier one.
TEST_F(ToolRunTest, FormatPairsApplyLeftToRight) {
    struct Case {
        std::vector<std::string> options;
        const char* logged;
        std::uint32_t internal_format;
    };
    const Case cases[] = {
        {{"--format", "auto"}, "BC7", k_gl_bptc_rgba},
        {{"--format", "astc", "--format", "auto"}, "ASTC4x4", k_gl_astc_4x4_rgba},
        {{"--format", "astc", "--format", "bc7"}, "BC7", k_gl_bptc_rgba},
        {{"--format", "bc7", "--format", "astc"}, "ASTC4x4", k_gl_astc_4x4_rgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged + std::string(" from ") + c.options[1] + " " +
                     c.options[c.options.size() - 1]);
        std::vector<std::string> args = {fixture("rgba_6x5.png"), "out.ktx"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun result = run(args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        EXPECT_NE(result.out.find(std::string("format=") + c.logged + ")\n"), std::string::npos)
            << result.out;
        expect_ktx(read_whole_file(in_folder("out.ktx")), 6, 5, c.internal_format);
    }
}

// Any quality word other than fastest and highest is the default effort: the same bytes as no
// option at all, also when it overrides an earlier "highest".
TEST_F(ToolRunTest, UnknownQualityWordsMeanTheDefault) {
    const std::string input = fixture("rgb_8x8.jpg");
    ASSERT_EQ(run({input, "plain.ktx", "--format", "astc"}).exit_status, 0);
    const std::string plain = read_whole_file(in_folder("plain.ktx"));
    const std::vector<std::vector<std::string>> variants = {
        {"--quality", "default"},
        {"--quality", "best"},
        {"--quality", ""},
        {"--quality", "highest", "--quality", "Fastest"},
    };
    for (const std::vector<std::string>& options : variants) {
        SCOPED_TRACE(options[options.size() - 1]);
        std::vector<std::string> args = {input, "out.ktx", "--format", "astc"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun result = run(args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_whole_file(in_folder("out.ktx")), plain);
    }
}

TEST_F(ToolRunTest, ReplacesAnExistingOutputFileWhole) {
    write_whole_file(in_folder("out.ktx"), std::string(100000, 'x'));
    ASSERT_EQ(run({fixture("grey_5x3.png"), "out.ktx"}).exit_status, 0);
    expect_ktx(read_whole_file(in_folder("out.ktx")), 5, 3, k_gl_bptc_rgba);
}

// Inputs that fail before anything is encoded: one error line, nothing on standard output, no
// output file.
TEST_F(ToolRunTest, UnreadableOrUndecodableInputsFailWithOneErrorLine) {
    write_whole_file(in_folder("empty.png"), "");
    std::filesystem::create_directory(in_folder("folder.png"));
    struct Case {
        std::string input;
        std::string err;
    };
    const Case cases[] = {
        {"missing.png", error_line("Cannot read input file: missing.png")},
        {"folder.png", error_line("Cannot read input file: folder.png")},
        {"empty.png", error_line("Failed to decode image 'empty.png': unknown image type")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolRun result = run({c.input, "out.ktx"});
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(without_line_numbers(result.err), c.err);
        EXPECT_FALSE(path_exists(in_folder("out.ktx")));
    }
}

// The decoder's own reason is passed through unchanged.
TEST_F(ToolRunTest, TruncatedPngReportsTheDecodersReason) {
    const std::string input = fixture("truncated.png");
    const ToolRun result = run({input, "out.ktx"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(without_line_numbers(result.err),
              error_line("Failed to decode image '" + input + "': outofdata"));
    EXPECT_FALSE(path_exists(in_folder("out.ktx")));
}

// The size limit is the decoder's signed 32-bit length: a 2 GiB file (sparse, so it costs no
// disk) is refused without being read, in a few MiB of memory.
TEST_F(ToolRunTest, RefusesInputsOfTwoGibibytesWithoutReadingThem) {
    const std::string input = in_folder("huge.png");
    const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
    write_whole_file(input, png_signature);
    ASSERT_EQ(truncate(input.c_str(), off_t{1} << 31), 0) << std::strerror(errno);

    const ToolRun result = run({"huge.png", "out.ktx"});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(without_line_numbers(result.err),
              error_line("Failed to decode image 'huge.png': file too large"));
    EXPECT_FALSE(path_exists(in_folder("out.ktx")));
    EXPECT_LT(result.max_rss_kib, 64 * 1024);
}

// Pictures the encoders cannot take show the input line with the header's numbers, then the
// encoding failure; the output path is never created. Both are refused before decoding.
TEST_F(ToolRunTest, PicturesBeyondTheEncoderLimitsAreRefusedAfterTheInputLine) {
    struct Case {
        const char* header_file;
        int width;
        int height;
        std::vector<std::string> options;
    };
    // A BMP header (24-bit, bottom-up) of the given size followed by 16 bytes of pixels.
    const auto bmp_header = [](std::int32_t width, std::int32_t height) {
        std::string bytes = "BM";
        const auto put32 = [&bytes](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        const auto put16 = [&bytes](std::uint16_t v) {
            bytes.push_back(static_cast<char>(v & 0xFF));
            bytes.push_back(static_cast<char>(v >> 8));
        };
        put32(14 + 40 + 16);
        put32(0);
        put32(14 + 40);
        put32(40);
        put32(static_cast<std::uint32_t>(width));
        put32(static_cast<std::uint32_t>(height));
        put16(1);
        put16(24);
        for (int i = 0; i < 6; ++i) put32(0);
        bytes.append(16, '\0');
        return bytes;
    };
    write_whole_file(in_folder("wide.bmp"), bmp_header(65533, 1));
    write_whole_file(in_folder("tall.bmp"), bmp_header(1, 65533));
    write_whole_file(in_folder("many.bmp"), bmp_header(16384, 16384));
    const Case cases[] = {
        {"wide.bmp", 65533, 1, {"--format", "astc"}},
        {"tall.bmp", 1, 65533, {}},
        {"many.bmp", 16384, 16384, {"--format", "bc7"}},  // 2^28 texels: BC7 only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header_file);
        std::vector<std::string> args = {c.header_file, "out.ktx"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(without_line_numbers(result.out), input_line(c.header_file, c.width, c.height, 3));
        EXPECT_EQ(without_line_numbers(result.err),
                  error_line(std::string("Encoding failed for '") + c.header_file + "'"));
        EXPECT_FALSE(path_exists(in_folder("out.ktx")));
        EXPECT_LT(result.max_rss_kib, 64 * 1024) << "the picture was decoded";
    }
}

TEST_F(ToolRunTest, OutputInAMissingFolderFailsAfterTheInputLine) {
    const std::string input = fixture("rgba_6x5.png");
    const ToolRun result = run({input, "no/such/folder/out.ktx"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(without_line_numbers(result.out), input_line(input, 6, 5, 4));
    EXPECT_EQ(without_line_numbers(result.err),
              error_line("Cannot open output file: no/such/folder/out.ktx"));
    EXPECT_FALSE(path_exists(in_folder("no")));
}

}  // namespace
}  // namespace tarnwick::testkit
