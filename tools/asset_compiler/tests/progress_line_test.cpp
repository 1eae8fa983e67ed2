// The progress line: drawn in place on standard error and erased when standard error is a
// terminal, never otherwise, and never in the way of the two log lines on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"

namespace tarnwick::testkit {
namespace {

struct Conversion {
    const char* picture;
    const char* format;
    const char* format_name;
    const char* size;  // as logged
    const char* file_bytes;
};

// cell.png: 550 x 660, 138 x 165 blocks, so 68 + 16 * 22770 bytes.
const Conversion k_cell_bc7 = {"cell.png", "bc7", "BC7", "550x660, 1 channels", "364388"};
const Conversion k_cell_astc = {"cell.png", "astc", "ASTC4x4", "550x660, 1 channels", "364388"};
const Conversion k_small_bc7 = {"microaneurysms.png", "bc7", "BC7", "102x102, 1 channels",
                                "10884"};

ToolRun convert(const char* tool, const Conversion& c, const TempDirectory& folder,
                bool terminal) {
    RunOptions options;
    options.stderr_on_terminal = terminal;
    const std::string input = std::string(TW_SAMPLES_DIR) + "/" + c.picture;
    return run_tool(tool, {input, folder.file("out.ktx"), "--format", c.format}, options);
}

std::string expected_stdout(const Conversion& c, const TempDirectory& folder) {
    return "[INFO] main.cpp:N | Input: " + std::string(TW_SAMPLES_DIR) + "/" + c.picture + " (" +
           c.size + ")\n[INFO] main.cpp:N | Output: " + folder.file("out.ktx") + " (" +
           c.file_bytes + " bytes, format=" + c.format_name + ")\n";
}

// The terminal shows "\rEncoding: <n>%" draws with n never decreasing, then the erasure: a
// carriage return, spaces over the last draw, a carriage return.
void expect_drawn_and_erased(const std::string& terminal) {
    const std::string prefix = "\rEncoding: ";
    ASSERT_EQ(terminal.compare(0, prefix.size(), prefix), 0) << terminal;
    std::size_t at = 0;
    int last_percent = -1;
    std::size_t last_width = 0;
    while (terminal.compare(at, prefix.size(), prefix) == 0) {
        const std::size_t digits = at + prefix.size();
        const std::size_t percent_sign = terminal.find('%', digits);
        ASSERT_NE(percent_sign, std::string::npos) << terminal;
        const int percent = std::stoi(terminal.substr(digits, percent_sign - digits));
        EXPECT_GE(percent, last_percent);
        EXPECT_LE(percent, 100);
        last_percent = percent;
        last_width = percent_sign + 1 - at - 1;
        at = percent_sign + 1;
    }
    EXPECT_EQ(terminal.substr(at), "\r" + std::string(last_width, ' ') + "\r");
}

TEST(ProgressLine, DrawnAndErasedOnATerminal) {
    for (const Conversion& c : {k_cell_bc7, k_cell_astc}) {
        SCOPED_TRACE(c.format);
        TempDirectory folder;
        const ToolRun run = convert(TW_QUICK_PROGRESS_TOOL_PATH, c, folder, true);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(without_line_numbers(run.out), expected_stdout(c, folder));
        expect_drawn_and_erased(run.err);
    }
}

TEST(ProgressLine, NeverWhenStandardErrorIsNotATerminal) {
    TempDirectory folder;
    const ToolRun run = convert(TW_QUICK_PROGRESS_TOOL_PATH, k_cell_bc7, folder, false);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(without_line_numbers(run.out), expected_stdout(k_cell_bc7, folder));
    EXPECT_EQ(run.err, "");
}

TEST(ProgressLine, NeverForAShortEncoding) {
    TempDirectory folder;
    const ToolRun run = convert(TW_TOOL_PATH, k_small_bc7, folder, true);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(without_line_numbers(run.out), expected_stdout(k_small_bc7, folder));
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace tarnwick::testkit
