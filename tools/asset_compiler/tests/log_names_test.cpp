// File names in the compiler's log lines: escaped where they hold control characters, so that a
// name cannot forge a line or drive the terminal, and logged byte for byte otherwise; and the
// line for an output that cannot be created, whatever the cause.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "printable_name.h"
#include "tarnwick_testing/tool_process.h"
#include "tool_in_folder_test.h"

namespace tarnwick::testkit {
namespace {

std::string fixture(const char* name) { return std::string(TW_TEST_DATA_DIR) + "/" + name; }

std::string error_line(const std::string& message) {
    return "[ERROR] main.cpp:N | " + message + "\n";
}

TEST(PrintableNameTest, OrdinaryNamesUnchangedControlCharactersEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        // Ordinary names, byte for byte: spaces, quotes, percent signs, backslashes, UTF-8 and
        // bytes from 0x80 up that are no UTF-8 at all.
        {"", ""},
        {"albedo.png", "albedo.png"},
        {"dir with space/it's 100%.png", "dir with space/it's 100%.png"},
        {"C:\\textures\\a.png", "C:\\textures\\a.png"},
        {"h\xC3\xA4user/\xE6\xA3\xAE.png", "h\xC3\xA4user/\xE6\xA3\xAE.png"},
        {"raw\x80\x9B\xFF.png", "raw\x80\x9B\xFF.png"},
        {"~!@#$^&*()_+{}|:\"<>?`-=[];',./ ", "~!@#$^&*()_+{}|:\"<>?`-=[];',./ "},
        // Each control form.
        {"a.png\n[ERROR] forged", "a.png\\n[ERROR] forged"},
        {"a\rb", "a\\rb"},
        {"a\tb", "a\\tb"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"\x01\x02\x1f", "\\x01\\x02\\x1F"},
        {"del\x7f", "del\\x7F"},
        // A backslash is doubled only in a name that holds a control character, so that
        // "\\n" in the shown text cannot be taken for an escaped line break.
        {"back\\slash\n", "back\\\\slash\\n"},
        {"\\n\n", "\\\\n\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tools::printable_name(c.name.c_str()));
        EXPECT_EQ(tools::printable_name(c.name.c_str()), c.shown);
    }
    EXPECT_EQ(tools::printable_name(nullptr), "");
}

class LogNamesTest : public ToolInFolderTest {};

// A name made to forge a second log line and to clear the screen is one line, escaped, in every
// line that shows it: the input line, the output line and the error lines.
TEST_F(LogNamesTest, ANameCannotForgeALogLine) {
    const std::string forged_input = "a.png\n[ERROR] x.cpp:1 | forged\x1b[2J";
    const std::string shown_input = "a.png\\n[ERROR] x.cpp:1 | forged\\x1B[2J";
    const std::string forged_output = "o\r.ktx";
    ASSERT_EQ(run_tool("/bin/cp", {fixture("rgba_6x5.png"), in_folder(forged_input)}).exit_status,
              0);

    const ToolRun ok = run({forged_input, forged_output});
    EXPECT_EQ(ok.exit_status, 0) << ok.err;
    EXPECT_EQ(without_line_numbers(ok.out),
              "[INFO] main.cpp:N | Input: " + shown_input + " (6x5, 4 channels)\n"
              "[INFO] main.cpp:N | Output: o\\r.ktx (132 bytes, format=BC7)\n");
    EXPECT_TRUE(path_exists(in_folder(forged_output)));

    struct Failure {
        std::vector<std::string> args;
        std::string line;
    };
    const Failure failures[] = {
        {{"no\tsuch.png", "out.ktx"}, "Cannot read input file: no\\tsuch.png"},
        {{forged_input, "no\x7f/out.ktx"}, "Cannot open output file: no\\x7F/out.ktx"},
        {{forged_input, forged_input}, "Output file is the input file: " + shown_input},
        {{forged_output, "out.ktx"},
         "Failed to decode image 'o\\r.ktx': unknown image type"},
        {{forged_input, "out.ktx", "--format", "bc7\n"},
         "Invalid format: bc7\\n (use bc7, astc, or auto)"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.line);
        const ToolRun run_result = run(f.args);
        EXPECT_EQ(run_result.exit_status, 1);
        EXPECT_EQ(without_line_numbers(run_result.err), error_line(f.line));
    }
    const ToolRun unknown = run({forged_input, "out.ktx", "--\x1b[0m"});
    EXPECT_EQ(without_line_numbers(unknown.err), error_line("Unknown option: --\\x1B[0m"));
}

// The temporary file beside the target is where a write begins; when it cannot be created
// nothing was opened, so every such cause is the open line, after the input line, and leaves
// nothing behind.
TEST_F(LogNamesTest, AnOutputThatCannotBeCreatedIsTheOpenLine) {
    const std::string input = fixture("rgba_6x5.png");
    ASSERT_EQ(run_tool("/bin/cp", {input, in_folder("file.png")}).exit_status, 0);
    ASSERT_EQ(mkdir(in_folder("locked").c_str(), 0555), 0);
    struct Case {
        const char* cause;
        std::string output;
    };
    std::vector<Case> cases = {
        {"name longer than the file system allows", std::string(300, 'n') + ".ktx"},
        {"name of exactly 256 bytes", std::string(252, 'n') + ".ktx"},
        {"path longer than the system allows", std::string(2100, 'd') + "/" +
                                                    std::string(2100, 'e') + "/out.ktx"},
        {"missing folder", "missing/out.ktx"},
        {"a file where a folder should be", "file.png/out.ktx"},
        // Refused to root too: sysfs holds no files but its own.
        {"a folder nobody may create files in", "/sys/out.ktx"},
    };
    if (geteuid() != 0) {
        cases.push_back({"no permission on the folder", "locked/out.ktx"});
    } else {
        std::printf("[ NOTE ] running as root: the locked-folder case is skipped (root may "
                    "write there); the /sys case stands in for it\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        const ToolRun result = run({input, c.output});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(without_line_numbers(result.out),
                  "[INFO] main.cpp:N | Input: " + input + " (6x5, 4 channels)\n");
        // The log cuts a message at 1023 characters, so a long path shows only its start.
        const std::string line = error_line("Cannot open output file: " + c.output);
        EXPECT_EQ(without_line_numbers(result.err),
                  line.size() <= 1024 + 21 ? line : line.substr(0, 21 + 1023) + "\n");
    }
    // Nothing was left in the folder: no temporary file, no output.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(in_folder(""))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.png", "locked"}));
    chmod(in_folder("locked").c_str(), 0755);
}

}  // namespace
}  // namespace tarnwick::testkit
