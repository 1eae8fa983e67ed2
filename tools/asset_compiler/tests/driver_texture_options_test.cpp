// The texture options on the real binary: the output line names the level count and the colour
// space only when they are not the defaults, the defaults spelled out change no byte or text,
// and a level count beyond the picture's chain is refused after the input line with nothing
// written.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"
#include "tool_in_folder_test.h"

namespace tarnwick::testkit {
namespace {

std::string fixture(const char* name) { return std::string(TW_TEST_DATA_DIR) + "/" + name; }

std::string info_line(const std::string& message) { return "[INFO] main.cpp:N | " + message + "\n"; }

std::uint32_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

class TextureOptionsTest : public ToolInFolderTest {};

struct OutputCase {
    const char* name;
    std::vector<std::string> options;
    std::string output_details;  // what follows the byte count in the output line
    std::size_t bytes;
    std::uint32_t internal_format;
    std::uint32_t levels;
};

// rgba_6x5.png: 6x5 (2x2 blocks, 64 bytes), 3x2 and 1x1 (one block each).
const OutputCase k_outputs[] = {
    {"defaults", {}, "format=BC7", 132, 0x8E8C, 1},
    {"defaults_spelled_out",
     {"--mips", "none", "--colorspace", "linear", "--normal-map", "off", "--mip-edge", "clamp"},
     "format=BC7", 132, 0x8E8C, 1},
    {"one_level", {"--mips", "1", "--alpha-cutoff", "0.5", "--mip-edge", "wrap"}, "format=BC7",
     132, 0x8E8C, 1},
    {"full_srgb", {"--mips", "full", "--colorspace", "srgb"}, "format=BC7, levels=3, colorspace=srgb",
     64 + 68 + 20 + 20, 0x8E8D, 3},
    {"two_levels", {"--mips", "2"}, "format=BC7, levels=2", 64 + 68 + 20, 0x8E8C, 2},
    {"srgb_astc", {"--colorspace", "srgb", "--format", "astc"}, "format=ASTC4x4, colorspace=srgb",
     132, 0x93D0, 1},
    {"normal_map_chain", {"--normal-map", "on", "--mips", "full", "--mip-edge", "wrap"},
     "format=BC7, levels=3", 64 + 68 + 20 + 20, 0x8E8C, 3},
    {"ktx1_spelled_out", {"--container", "ktx1"}, "format=BC7", 132, 0x8E8C, 1},
};

TEST_F(TextureOptionsTest, OutputLineNamesOnlyWhatIsNotTheDefault) {
    const std::string input = fixture("rgba_6x5.png");
    std::string default_bytes;
    for (const OutputCase& c : k_outputs) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {input, "out.ktx"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = this->run(args);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(without_line_numbers(run.out),
                  info_line("Input: " + input + " (6x5, 4 channels)") +
                      info_line("Output: out.ktx (" + std::to_string(c.bytes) + " bytes, " +
                                c.output_details + ")"));
        const std::string bytes = read_whole_file(in_folder("out.ktx"));
        ASSERT_EQ(bytes.size(), c.bytes);
        EXPECT_EQ(word_at(bytes, 28), c.internal_format);
        EXPECT_EQ(word_at(bytes, 56), c.levels);
        if (std::string(c.name) == "defaults") {
            default_bytes = bytes;
        } else if (c.levels == 1 && c.internal_format == 0x8E8C) {
            EXPECT_EQ(bytes, default_bytes) << "options that change nothing change no byte";
        }
    }
}

// KTX 2.0 whatever the output's name: the line adds the container and the Zstandard level, the
// byte count is the file's, and the header names the vkFormat, levels and scheme.
TEST_F(TextureOptionsTest, Ktx2OutputLineNamesTheContainerAndZstandard) {
    struct Ktx2Case {
        std::vector<std::string> options;
        std::string output_details;
        std::uint32_t vk_format;
        std::uint32_t levels;
        std::uint32_t scheme;
    };
    const Ktx2Case cases[] = {
        {{"--container", "ktx2"}, "format=BC7, container=ktx2", 145, 1, 0},
        {{"--zstd", "19", "--container", "ktx2", "--mips", "full", "--colorspace", "srgb"},
         "format=BC7, levels=3, colorspace=srgb, container=ktx2, zstd=19", 146, 3, 2},
        {{"--container", "ktx2", "--format", "astc", "--zstd", "1"},
         "format=ASTC4x4, container=ktx2, zstd=1", 157, 1, 2},
    };
    const std::string input = fixture("rgba_6x5.png");
    for (const Ktx2Case& c : cases) {
        SCOPED_TRACE(c.output_details);
        std::vector<std::string> args = {input, "out.ktx"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = this->run(args);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string bytes = read_whole_file(in_folder("out.ktx"));
        EXPECT_EQ(without_line_numbers(run.out),
                  info_line("Input: " + input + " (6x5, 4 channels)") +
                      info_line("Output: out.ktx (" + std::to_string(bytes.size()) + " bytes, " +
                                c.output_details + ")"));
        ASSERT_GE(bytes.size(), 80u);
        EXPECT_EQ(bytes.substr(0, 12), std::string("\xABKTX 20\xBB\r\n\x1A\n"));
        EXPECT_EQ(word_at(bytes, 12), c.vk_format);
        EXPECT_EQ(word_at(bytes, 40), c.levels);
        EXPECT_EQ(word_at(bytes, 44), c.scheme);
    }
}

TEST_F(TextureOptionsTest, LevelCountBeyondThePicturesChainIsRefusedAfterTheInputLine) {
    const std::string input = fixture("grey_5x3.png");  // 5x3: 3 levels
    write_whole_file(in_folder("out.ktx"), "old output");
    for (const char* count : {"4", "16"}) {
        SCOPED_TRACE(count);
        const ToolRun run = this->run({input, "out.ktx", "--mips", count, "--colorspace", "srgb"});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(without_line_numbers(run.out),
                  info_line("Input: " + input + " (5x3, 1 channels)"));
        EXPECT_EQ(without_line_numbers(run.err),
                  "[ERROR] main.cpp:N | Invalid mips: " + std::string(count) +
                      " (a 5x3 picture has 3 levels)\n");
        EXPECT_EQ(read_whole_file(in_folder("out.ktx")), "old output");
    }
    const ToolRun fits = this->run({input, "out.ktx", "--mips", "3"});
    EXPECT_EQ(fits.exit_status, 0) << fits.err;
}

}  // namespace
}  // namespace tarnwick::testkit
