// File names with control characters in the inspector's log lines and reports: escaped, so that
// a name cannot forge a line; ordinary names as they are.

#include <gtest/gtest.h>

#include <algorithm>

#include "ktx_test_support.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

using testkit::TempDirectory;
using testkit::read_whole_file;
using testkit::write_whole_file;

TEST(NamesTest, ControlCharactersInPathsAreEscapedEverywhere) {
    TempDirectory dir;
    const std::string forged = "a.ktx\n[ERROR] main.cpp:1 | forged\x1b[2J";
    const std::string shown = "a.ktx\\n[ERROR] main.cpp:1 | forged\\x1B[2J";
    ASSERT_TRUE(compile(fixture("rgba_6x5.png"), dir.file("t.ktx"), "bc7"));
    write_whole_file(dir.file(forged), read_whole_file(dir.file("t.ktx")));
    struct Case {
        std::vector<std::string> args;
        std::string out;  // a line that must be in standard output, or empty
        std::string err;  // the error line after "| ", or empty
    };
    const Case cases[] = {
        {{"info", dir.file(forged)}, "File: " + dir.file(shown) + " (", ""},
        {{"validate", dir.file(forged)}, dir.file(shown) + ": valid\n", ""},
        {{"decode", dir.file(forged), dir.file("o.png")}, "Decoded " + dir.file(shown) + " ", ""},
        {{"info", dir.file("missing\r.ktx")}, "", "Cannot read file: " + dir.file("missing\\r.ktx")},
        {{"compare", dir.file("no\tpicture.png"), dir.file("t.ktx")},
         "",
         "Cannot read file: " + dir.file("no\\tpicture.png")},
        {{"decode", dir.file("t.ktx"), dir.file("no\\dir\x7f/o.png")},
         "",
         "Cannot open output file: " + dir.file("no\\\\dir\\x7F/o.png")},
        {{"show\n[INFO] x"}, "", "Unknown command: show\\n[INFO] x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = run_ktx(c.args);
        if (!c.out.empty()) {
            EXPECT_EQ(run.exit_status, 0) << run.err;
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        } else {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find("| " + c.err + "\n"), std::string::npos) << run.err;
        }
    }
    // An ordinary name with a backslash is shown as it is.
    write_whole_file(dir.file("back\\slash.ktx"), read_whole_file(dir.file("t.ktx")));
    const ToolRun plain = run_ktx({"validate", dir.file("back\\slash.ktx")});
    EXPECT_NE(plain.out.find(dir.file("back\\slash.ktx") + ": valid\n"), std::string::npos)
        << plain.out;
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit
