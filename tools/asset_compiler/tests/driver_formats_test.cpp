// The --format values on the real binary: the output line's name for each, the values refused
// (with the same line as ever), the settings a format cannot take, and ASTC blocks of other sizes
// byte for byte those of astc-encoder's own command line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"
#include "tool_in_folder_test.h"

namespace tarnwick::testkit {
namespace {

std::string fixture(const char* name) { return std::string(TW_TEST_DATA_DIR) + "/" + name; }

std::string info_line(const std::string& message) {
    return "[INFO] main.cpp:N | " + message + "\n";
}

std::string error_line(const std::string& message) {
    return "[ERROR] main.cpp:N | " + message + "\n";
}

std::uint32_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value =
            (value << 8) | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

class FormatsTest : public ToolInFolderTest {};

struct NamedFormat {
    const char* value;
    const char* name;   // in the output line
    std::size_t bytes;  // of rgba_6x5.png's file
};

// rgba_6x5.png: 2x2 blocks of 4x4 or 5x4, 2x1 of 5x5, one block from 6x5 up; BC1 and BC4
// blocks are 8 bytes.
const NamedFormat k_named[] = {
    {"bc1", "BC1", 68 + 32},
    {"bc3", "BC3", 68 + 64},
    {"bc4", "BC4", 68 + 32},
    {"bc5", "BC5", 68 + 64},
    {"bc7", "BC7", 68 + 64},
    {"astc", "ASTC4x4", 68 + 64},
    {"astc4x4", "ASTC4x4", 68 + 64},
    {"astc5x4", "ASTC5x4", 68 + 64},
    {"astc5x5", "ASTC5x5", 68 + 32},
    {"astc6x5", "ASTC6x5", 68 + 16},
    {"astc6x6", "ASTC6x6", 68 + 16},
    {"astc8x5", "ASTC8x5", 68 + 16},
    {"astc8x6", "ASTC8x6", 68 + 16},
    {"astc8x8", "ASTC8x8", 68 + 16},
    {"astc10x5", "ASTC10x5", 68 + 16},
    {"astc10x6", "ASTC10x6", 68 + 16},
    {"astc10x8", "ASTC10x8", 68 + 16},
    {"astc10x10", "ASTC10x10", 68 + 16},
    {"astc12x10", "ASTC12x10", 68 + 16},
    {"astc12x12", "ASTC12x12", 68 + 16},
};

TEST_F(FormatsTest, OutputLineNamesEveryFormat) {
    const std::string input = fixture("rgba_6x5.png");
    std::string astc_bytes;
    for (const NamedFormat& f : k_named) {
        SCOPED_TRACE(f.value);
        const ToolRun run = this->run({input, "out.ktx", "--format", f.value});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(without_line_numbers(run.out),
                  info_line("Input: " + input + " (6x5, 4 channels)") +
                      info_line("Output: out.ktx (" + std::to_string(f.bytes) +
                                " bytes, format=" + f.name + ")"));
        const std::string bytes = read_whole_file(in_folder("out.ktx"));
        EXPECT_EQ(bytes.size(), f.bytes);
        if (std::string(f.value) == "astc") {
            astc_bytes = bytes;
        } else if (std::string(f.value) == "astc4x4") {
            EXPECT_EQ(bytes, astc_bytes) << "astc4x4 is astc";
        }
    }
}

struct Refusal {
    const char* name;
    std::vector<std::string> options;
    std::string message;
};

const Refusal k_refusals[] = {
    {"upper_case", {"--format", "BC1"}, "Invalid format: BC1 (use bc7, astc, or auto)"},
    {"no_such_size", {"--format", "astc3x3"}, "Invalid format: astc3x3 (use bc7, astc, or auto)"},
    {"3d_size", {"--format", "astc4x4x4"}, "Invalid format: astc4x4x4 (use bc7, astc, or auto)"},
    {"bc2", {"--format", "bc2"}, "Invalid format: bc2 (use bc7, astc, or auto)"},
    {"bc6h", {"--format", "bc6h"}, "Invalid format: bc6h (use bc7, astc, or auto)"},
    {"empty", {"--format", ""}, "Invalid format:  (use bc7, astc, or auto)"},
    {"bc4_srgb",
     {"--format", "bc4", "--colorspace", "srgb"},
     "Invalid colorspace: srgb with format bc4 (it has no sRGB form)"},
    {"srgb_then_bc5",
     {"--colorspace", "srgb", "--mips", "full", "--format", "bc5"},
     "Invalid colorspace: srgb with format bc5 (it has no sRGB form)"},
    {"normal_map_then_bc4",
     {"--normal-map", "on", "--format", "bc4"},
     "Invalid normal-map: on with format bc4 (one channel holds no normal; use bc5)"},
    // A normal map in sRGB is refused as before, whatever the format; a bad value still wins.
    {"bc4_both",
     {"--format", "bc4", "--normal-map", "on", "--colorspace", "srgb"},
     "Invalid normal-map: on with colorspace srgb (a normal map holds vectors, not colours)"},
    {"bad_pair_first",
     {"--format", "bc4", "--colorspace", "sRGB"},
     "Invalid colorspace: sRGB (use linear or srgb)"},
};

// One error line, status 1, no usage, and nothing read or written: the old output stays.
TEST_F(FormatsTest, RefusedValuesAndSettingsAFormatCannotTake) {
    write_whole_file(in_folder("out.ktx"), "old output");
    for (const Refusal& r : k_refusals) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args = {"missing.png", "out.ktx"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const ToolRun run = this->run(args);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(without_line_numbers(run.err), error_line(r.message));
        EXPECT_EQ(read_whole_file(in_folder("out.ktx")), "old output");
    }
    // What a later pair overrides is not refused.
    const std::string input = fixture("rgba_6x5.png");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--format", "bc4", "--colorspace", "srgb", "--format", "bc7"},
          {"--colorspace", "srgb", "--format", "bc5", "--colorspace", "linear"},
          {"--format", "bc4", "--normal-map", "on", "--normal-map", "off"},
          {"--format", "bc5", "--normal-map", "on", "--mips", "full"}}) {
        std::vector<std::string> args = {input, "out.ktx"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun run = this->run(args);
        EXPECT_EQ(run.exit_status, 0) << options[1] << " " << options[3] << ": " << run.err;
    }
}

bool astcenc_on_path() { return access("/usr/bin/astcenc", X_OK) == 0; }

// Two block sizes at two presets, linear and sRGB: our payload is the blocks of `astcenc -cl`
// (or -cs) with the same size and preset, after its 16-byte .astc header.
TEST_F(FormatsTest, AstcBlocksAreThoseOfAstcencsCommandLine) {
    if (!astcenc_on_path()) {
        GTEST_SKIP() << "astcenc (Debian package astcenc, scripts/install_deps.sh) not installed";
    }
    const std::string input = std::string(TW_SAMPLES_DIR) + "/horse.png";
    struct AstcCase {
        const char* size;
        const char* quality;
        const char* preset;
        bool srgb;
        std::uint32_t internal_format;
    };
    for (const AstcCase c : {AstcCase{"6x6", "fastest", "-fast", false, 0x93B4},
                             AstcCase{"6x6", "default", "-medium", true, 0x93D4},
                             AstcCase{"10x8", "fastest", "-fast", true, 0x93DA},
                             AstcCase{"10x8", "default", "-medium", false, 0x93BA}}) {
        SCOPED_TRACE(std::string(c.size) + " " + c.preset + (c.srgb ? " srgb" : " linear"));
        const ToolRun ours =
            this->run({input, "ours.ktx", "--format", std::string("astc") + c.size, "--quality",
                       c.quality, "--colorspace", c.srgb ? "srgb" : "linear"});
        ASSERT_EQ(ours.exit_status, 0) << ours.err;
        const ToolRun theirs = run_tool(
            "/usr/bin/astcenc",
            {c.srgb ? "-cs" : "-cl", input, in_folder("peer.astc"), c.size, c.preset, "-silent"});
        ASSERT_EQ(theirs.exit_status, 0) << theirs.err;
        const std::string file = read_whole_file(in_folder("ours.ktx"));
        const std::string peer = read_whole_file(in_folder("peer.astc"));
        ASSERT_GT(file.size(), 68u);
        ASSERT_GT(peer.size(), 16u);
        EXPECT_EQ(word_at(file, 28), c.internal_format);
        EXPECT_EQ(word_at(file, 64), peer.size() - 16);
        EXPECT_TRUE(file.substr(68) == peer.substr(16)) << "blocks differ from astcenc's";
    }
}

}  // namespace
}  // namespace tarnwick::testkit
