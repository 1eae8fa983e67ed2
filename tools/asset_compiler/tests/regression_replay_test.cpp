// Every hostile file of the regression folder, replayed through the tool for each block format:
// status 1, exactly one error line, no output file, in little memory. The folder is listed at test
// time, so new files (from fuzzing, say) are covered as soon as they are dropped in. The runs use
// the build with the lowered decode watchdog, so a decoder that spins ends within its 2 s of CPU
// (that build also lets endless Radiance data reach the decoder, for the watchdog's own test).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tarnwick_testing/png_writer.h"
#include "tarnwick_testing/tool_process.h"

namespace tarnwick::testkit {
namespace {

constexpr long k_peak_memory_bound_kib = 64 * 1024;

std::vector<std::string> regression_files() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(TW_REGRESSION_DIR, error)) {
        if (entry.is_regular_file(error)) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The encoders' limits differ (BC7 alone bounds the texel count), so a file can take another
// road under each format.
const char* const k_formats[] = {"bc7", "astc"};

// Runs the quick-watchdog tool on one file, writing "out.ktx" inside folder.
ToolRun replay(const std::string& file, const TempDirectory& folder, const char* format = "bc7") {
    RunOptions options;
    options.working_directory = folder.path();
    return run_tool(TW_QUICK_WATCHDOG_TOOL_PATH,
                    {file, "out.ktx", "--format", format, "--quality", "fastest"}, options);
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(RegressionReplay, EveryFileFailsCleanlyWithOneErrorLine) {
    const std::vector<std::string> files = regression_files();
    ASSERT_FALSE(files.empty()) << "no files in " << TW_REGRESSION_DIR;

    for (const std::string& file : files) {
        for (const char* format : k_formats) {
            SCOPED_TRACE(file + " as " + format);
            TempDirectory folder;
            const ToolRun run = replay(file, folder, format);

            ASSERT_TRUE(run.exited) << "ended by signal " << run.signal_number << "\n" << run.err;
            EXPECT_EQ(run.exit_status, 1);
            const std::string err = without_line_numbers(run.err);
            const std::string decode_failure =
                "[ERROR] main.cpp:N | Failed to decode image '" + file + "': ";
            const std::string encode_failure =
                "[ERROR] main.cpp:N | Encoding failed for '" + file + "'\n";
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.back(), '\n');
            if (starts_with(err, decode_failure)) {
                EXPECT_GT(err.size(), decode_failure.size() + 1) << "no reason given";
                EXPECT_EQ(run.out, "");
            } else {
                // Beyond the encoders' limits: the input line, with the header's numbers, may
                // precede.
                EXPECT_EQ(err, encode_failure);
                EXPECT_TRUE(run.out.empty() ||
                            (starts_with(without_line_numbers(run.out),
                                         "[INFO] main.cpp:N | Input: " + file + " (") &&
                             std::count(run.out.begin(), run.out.end(), '\n') == 1))
                    << run.out;
            }
            EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the output path was touched";
        }
    }
}

// Refusing must stay cheap: a few dozen bytes claiming gigabytes must not cost them.
TEST(RegressionReplay, PeakMemoryStaysBelow64MiB) {
    if (!k_memory_is_measurable) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory makes peak RSS meaningless here";
    }
    const std::vector<std::string> files = regression_files();
    ASSERT_FALSE(files.empty()) << "no files in " << TW_REGRESSION_DIR;
    for (const std::string& file : files) {
        for (const char* format : k_formats) {
            SCOPED_TRACE(file + " as " + format);
            TempDirectory folder;
            const ToolRun run = replay(file, folder, format);
            ASSERT_TRUE(run.exited);
            EXPECT_LT(run.max_rss_kib, k_peak_memory_bound_kib);
            std::cout << "[ peak RSS ] " << std::filesystem::path(file).filename().string() << " "
                      << format << ": " << run.max_rss_kib << " KiB\n";
        }
    }
}

// The tool itself refuses a Radiance file cut inside a run-length scanline at once, in either
// format, instead of leaving the decoder to loop until the watchdog ends it after 60 s of CPU;
// complete Radiance files still convert.
TEST(RegressionReplay, RadianceCutInsideAScanlineIsRefusedAtOnce) {
    const std::string file = std::string(TW_REGRESSION_DIR) + "/hdr_truncated_rle.hdr";
    TempDirectory corpus;
    const ToolRun made = run_tool("/usr/bin/python3", {TW_SEED_CORPUS_SCRIPT, corpus.path()});
    ASSERT_EQ(made.exit_status, 0) << "the seed corpus needs /usr/bin/python3 with python3-pil\n"
                                   << made.err;
    for (const char* format : k_formats) {
        SCOPED_TRACE(format);
        TempDirectory folder;
        RunOptions options;
        options.working_directory = folder.path();
        const ToolRun refused =
            run_tool(TW_TOOL_PATH, {file, "out.ktx", "--format", format}, options);
        ASSERT_TRUE(refused.exited) << "ended by signal " << refused.signal_number;
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(without_line_numbers(refused.err),
                  "[ERROR] main.cpp:N | Failed to decode image '" + file + "': file truncated\n");
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

        for (const char* complete : {"hdr_flat.hdr", "hdr_rle.hdr"}) {
            SCOPED_TRACE(complete);
            const ToolRun converted = run_tool(
                TW_TOOL_PATH, {corpus.path() + "/road/" + complete, "out.ktx", "--format", format},
                options);
            EXPECT_EQ(converted.exit_status, 0) << converted.err;
            EXPECT_TRUE(path_exists(folder.path() + "/out.ktx"));
        }
    }
}

// The run-length loop of a truncated Radiance file never ends by itself: in the build whose
// refusal of it is off, the watchdog reports it as a decode failure, before any input line, from
// its signal handler.
TEST(RegressionReplay, WatchdogEndsADecodeThatNeverFinishes) {
    const std::string file = std::string(TW_REGRESSION_DIR) + "/hdr_truncated_rle.hdr";
    ASSERT_TRUE(path_exists(file));
    TempDirectory folder;
    const ToolRun run = replay(file, folder);

    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal_number;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(without_line_numbers(run.err),
              "[ERROR] main.cpp:N | Failed to decode image '" + file + "': decoding timed out\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The PNG reader runs while the encoder's workers do (the pipelined road), so the watchdog
// counts its own thread's CPU time there: a 1 x 1 PNG whose stream holds a million and a half
// dynamic blocks that code nothing (each makes the reader build its tables, several seconds in
// all) ends with the same line as a decoder that spins.
TEST(RegressionReplay, WatchdogEndsTheReaderOnThePipelinedRoad) {
    // One dynamic block, 96 bits: 257 literal/length and 2 distance codes, their lengths by a
    // code-length code of 18 (1 bit), 0 and 1 (2 bits each); literal 0, the end of block and
    // both distances 1 bit long; then the end of block.
    DeflateBits block;
    block.bytes.clear();
    block.used = 8;
    block.bits(0, 1);
    block.bits(2, 2);
    block.bits(0, 5);
    block.bits(1, 5);
    block.bits(14, 4);
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (const int symbol : order) {
        block.bits(symbol == 18 ? 1 : symbol == 0 || symbol == 1 ? 2 : 0, 3);
    }
    block.code(3, 2);  // literal 0: length 1
    block.code(0, 1);  // 138 zeros
    block.bits(127, 7);
    block.code(0, 1);  // 117 zeros
    block.bits(106, 7);
    block.code(3, 2);  // the end of block: length 1
    block.code(3, 2);  // the two distance codes: length 1
    block.code(3, 2);
    block.code(1, 1);  // the end of block
    ASSERT_EQ(block.bytes.size(), 12u);
    ASSERT_EQ(block.used, 8u);

    const PngBytes raw = {0, 10, 20, 30, 40};
    PngParts parts;
    parts.stream = {0x78, 0x01};
    for (int i = 0; i < 1500000; ++i) {
        parts.stream.insert(parts.stream.end(), block.bytes.begin(), block.bytes.end());
    }
    const PngBytes tail = zlib_stored(raw);
    parts.stream.insert(parts.stream.end(), tail.begin() + 2, tail.end());
    parts.idat_size = 1 << 16;
    TempDirectory folder;
    const std::string file = folder.path() + "/dynamic_blocks.png";
    const PngBytes png = write_png(parts);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const ToolRun run = replay(file, folder);

    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal_number;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(without_line_numbers(run.err),
              "[ERROR] main.cpp:N | Failed to decode image '" + file + "': decoding timed out\n");
    EXPECT_FALSE(path_exists(folder.path() + "/out.ktx"));
}

}  // namespace
}  // namespace tarnwick::testkit
