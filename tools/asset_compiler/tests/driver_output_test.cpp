// What the real binary does to the files around it when things go wrong: the output never
// destroys the input or mixes with the console, a failed or cut write never costs the previous
// output, special files neither hang the tool nor fill its memory, and running out of memory or
// of file size is one error line and status 1, never a signal.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick_testing/tool_process.h"
#include "tool_in_folder_test.h"

namespace tarnwick::testkit {
namespace {

constexpr std::size_t k_mib = 1024 * 1024;

std::string fixture(const char* name) { return std::string(TW_TEST_DATA_DIR) + "/" + name; }
std::string sample(const char* name) { return std::string(TW_SAMPLES_DIR) + "/" + name; }

std::string error_line(const std::string& message) {
    return "[ERROR] main.cpp:N | " + message + "\n";
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool is_ktx(const std::string& bytes) {
    return bytes.compare(0, 12, std::string("\xABKTX 11\xBB\r\n\x1A\n", 12)) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A Truevision TGA header (18 bytes, no id, no colour map), origin top left.
std::string tga_header(int image_type, int width, int height, int bits) {
    std::string bytes(18, '\0');
    bytes[2] = static_cast<char>(image_type);
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = static_cast<char>(bits);
    bytes[17] = 0x20;
    return bytes;
}

// A 4096 x 4096 RGBA picture of one colour as run-length TGA: 640 KiB that decode to 64 MiB.
std::string flat_4096_tga() {
    std::string bytes = tga_header(10, 4096, 4096, 32);
    const std::string packet("\xFF\x28\x50\x78\xFF", 5);  // 128 copies of one texel
    bytes.reserve(bytes.size() + 4096 * 4096 / 128 * packet.size());
    for (int i = 0; i < 4096 * 4096 / 128; ++i) {
        bytes += packet;
    }
    return bytes;
}

class OutputTest : public ToolInFolderTest {};

// Refused before anything is read or written: one error line, nothing else, the input intact.
TEST_F(OutputTest, RefusesOutputsThatAreTheInputOrTheConsole) {
    const std::string original = read_whole_file(sample("horse.png"));
    struct Case {
        const char* output;
        const char* message;
        bool stdout_to_file;  // run as `... > f.ktx`
    };
    const Case cases[] = {
        {"a.png", "Output file is the input file: a.png", false},
        {"./a.png", "Output file is the input file: ./a.png", false},
        {"hard.png", "Output file is the input file: hard.png", false},
        {"soft.ktx", "Output file is the input file: soft.ktx", false},
        {"/dev/stdout", "Output file is the console: /dev/stdout", true},
        {"/dev/stderr", "Output file is the console: /dev/stderr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        for (const std::string& name : names_in(m_folder.path())) {
            std::error_code error;
            std::filesystem::remove_all(in_folder(name), error);
        }
        write_whole_file(in_folder("a.png"), original);
        ASSERT_EQ(link(in_folder("a.png").c_str(), in_folder("hard.png").c_str()), 0);
        ASSERT_EQ(symlink("a.png", in_folder("soft.ktx").c_str()), 0);
        m_options.stdout_file = c.stdout_to_file ? in_folder("f.ktx") : "";

        const ToolRun result = run({"a.png", c.output});

        ASSERT_TRUE(result.exited) << "signal " << result.signal_number;
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(without_line_numbers(result.err), error_line(c.message));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_whole_file(in_folder("a.png")), original);
        if (c.stdout_to_file) {
            EXPECT_EQ(read_whole_file(in_folder("f.ktx")), "");
        }
    }
}

// A write that fails part-way leaves the previous output exactly as it was and no temporary
// file; the tool reports it under its default signal dispositions (no SIGXFSZ, no SIGPIPE).
TEST_F(OutputTest, FailedWritesKeepThePreviousOutput) {
    const std::string input = sample("horse.png");  // 131268 bytes of KTX
    const std::string previous = "previous output\n";

    // A file-size limit: the write fails with EFBIG.
    write_whole_file(in_folder("out.ktx"), previous);
    m_options.file_size_limit = 1000;
    ToolRun result = run({input, "out.ktx"});
    m_options.file_size_limit = RLIM_INFINITY;
    ASSERT_TRUE(result.exited) << "signal " << result.signal_number;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(line_count(result.out), 1u) << result.out;  // the input line
    EXPECT_EQ(without_line_numbers(result.err), error_line("Cannot write output file: out.ktx"));
    EXPECT_EQ(read_whole_file(in_folder("out.ktx")), previous);
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string>{"out.ktx"});

    // A pipe whose reader is gone: the write fails with EPIPE.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const std::string pipe_path = "/dev/fd/" + std::to_string(ends[1]);
    result = run({input, pipe_path});
    close(ends[1]);
    ASSERT_TRUE(result.exited) << "signal " << result.signal_number;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(without_line_numbers(result.err),
              error_line("Cannot write output file: " + pipe_path));
}

// The output is replaced whole: a regular file keeps its permission bits, a symbolic link stays
// a link and its target gets the texture, a new file gets 0666 less the umask; nothing else is
// left in the folder.
TEST_F(OutputTest, ReplacesTheOutputKeepingItsModeAndLinks) {
    const std::string input = fixture("rgba_6x5.png");
    write_whole_file(in_folder("kept.ktx"), "old");
    ASSERT_EQ(chmod(in_folder("kept.ktx").c_str(), 0640), 0);
    std::filesystem::create_directory(in_folder("assets"));
    write_whole_file(in_folder("assets/target.ktx"), "old");
    ASSERT_EQ(chmod(in_folder("assets/target.ktx").c_str(), 0604), 0);
    ASSERT_EQ(symlink("assets/target.ktx", in_folder("link.ktx").c_str()), 0);
    ASSERT_EQ(symlink("assets/later.ktx", in_folder("dangling.ktx").c_str()), 0);
    const mode_t mask = umask(0);
    umask(mask);

    for (const char* output : {"kept.ktx", "link.ktx", "dangling.ktx", "new.ktx"}) {
        SCOPED_TRACE(output);
        const ToolRun result = run({input, output});
        ASSERT_EQ(result.exit_status, 0) << result.err;
    }
    EXPECT_TRUE(is_ktx(read_whole_file(in_folder("kept.ktx"))));
    EXPECT_EQ(mode_of(in_folder("kept.ktx")), 0640u);
    EXPECT_TRUE(std::filesystem::is_symlink(in_folder("link.ktx")));
    EXPECT_TRUE(is_ktx(read_whole_file(in_folder("assets/target.ktx"))));
    EXPECT_EQ(mode_of(in_folder("assets/target.ktx")), 0604u);
    EXPECT_TRUE(std::filesystem::is_symlink(in_folder("dangling.ktx")));
    EXPECT_TRUE(is_ktx(read_whole_file(in_folder("assets/later.ktx"))));
    EXPECT_EQ(mode_of(in_folder("new.ktx")), 0666u & ~mask);
    EXPECT_EQ(names_in(m_folder.path()),
              (std::vector<std::string>{"assets", "dangling.ktx", "kept.ktx", "link.ktx",
                                        "new.ktx"}));
    EXPECT_EQ(names_in(in_folder("assets")),
              (std::vector<std::string>{"later.ktx", "target.ktx"}));
}

// Devices and FIFOs are written in place; a FIFO that nobody reads fails at once instead of
// blocking the tool forever.
TEST_F(OutputTest, SpecialOutputsAreWrittenInPlaceWithoutWaiting) {
    const std::string input = fixture("rgba_6x5.png");  // 132 bytes: fits a pipe's buffer
    ToolRun result = run({input, "/dev/null"});
    EXPECT_EQ(result.exit_status, 0) << result.err;

    ASSERT_EQ(mkfifo(in_folder("out.fifo").c_str(), 0644), 0);
    result = run({input, "out.fifo"});
    ASSERT_TRUE(result.exited) << "signal " << result.signal_number;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(without_line_numbers(result.err), error_line("Cannot open output file: out.fifo"));

    const int reader = open(in_folder("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    result = run({input, "out.fifo"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    char bytes[256];
    const ssize_t got = read(reader, bytes, sizeof bytes);
    close(reader);
    ASSERT_EQ(got, 132);
    EXPECT_TRUE(is_ktx(std::string(bytes, 12)));
}

// Inputs without a size are read up to the decoder's 2 GiB bound and no further, and a FIFO
// without a writer does not block the tool.
TEST_F(OutputTest, SpecialInputsAreBoundedAndNeverWaitedFor) {
    ASSERT_EQ(mkfifo(in_folder("in.fifo").c_str(), 0644), 0);
    ToolRun result = run({"in.fifo", "out.ktx"});
    ASSERT_TRUE(result.exited) << "signal " << result.signal_number;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(without_line_numbers(result.err),
              error_line("Failed to decode image 'in.fifo': unknown image type"));

    result = run({"/dev/zero", "out.ktx"});
    ASSERT_TRUE(result.exited) << "signal " << result.signal_number;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(without_line_numbers(result.err),
              error_line("Failed to decode image '/dev/zero': file too large"));
    if (k_memory_is_measurable) {
        EXPECT_LT(result.max_rss_kib, (2048 + 64) * 1024);
    }

    // A pipe that never ends, fed from this process until the tool has stopped reading.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        static const char k_zeros[65536] = {};
        while (!stop.load()) {
            if (write(ends[1], k_zeros, sizeof k_zeros) < 0 && errno == EAGAIN) {
                usleep(100);
            }
        }
    });
    const std::string pipe_path = "/dev/fd/" + std::to_string(ends[0]);
    result = run({pipe_path, "out.ktx"});
    stop = true;
    feeder.join();
    close(ends[0]);
    close(ends[1]);
    ASSERT_TRUE(result.exited) << "signal " << result.signal_number;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(without_line_numbers(result.err),
              error_line("Failed to decode image '" + pipe_path + "': file too large"));
    EXPECT_FALSE(path_exists(in_folder("out.ktx")));
}

// The input file's bytes are released once decoded. A 64 MiB TGA then peaks while it is decoded
// (file and pixels, 128 MiB, plus the program), no longer when the file, the pixels, the BC7
// scratch and the output (16 MiB each) are all held: 160 MiB plus the program.
TEST_F(OutputTest, InputBytesAreReleasedBeforeEncoding) {
    if (!k_memory_is_measurable) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory makes peak RSS meaningless here";
    }
    std::string bytes = tga_header(2, 4096, 4096, 32);
    bytes.append(std::size_t{4096} * 4096 * 4, '\x40');
    write_whole_file(in_folder("big.tga"), bytes);
    bytes.clear();
    bytes.shrink_to_fit();

    const ToolRun result = run({"big.tga", "out.ktx"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_LT(result.max_rss_kib, 150 * 1024);
}

// Under every address-space cap from 32 MiB to 512 MiB a 4096 x 4096 picture either converts or
// fails with one error line; the previous output survives every failure.
TEST_F(OutputTest, RunningOutOfMemoryIsOneErrorLineNeverASignal) {
    if (!k_memory_is_measurable) {
        GTEST_SKIP() << "AddressSanitizer needs terabytes of address space for its shadow";
    }
    write_whole_file(in_folder("flat.tga"), flat_4096_tga());
    const std::string previous = "previous output\n";
    for (const char* format : {"bc7", "astc"}) {
        int failures = 0;
        int successes = 0;
        for (std::size_t cap = 32; cap <= 512; cap += 32) {
            SCOPED_TRACE(std::string(format) + " under " + std::to_string(cap) + " MiB");
            write_whole_file(in_folder("out.ktx"), previous);
            m_options.address_space_limit = cap * k_mib;
            const ToolRun result =
                run({"flat.tga", "out.ktx", "--format", format, "--quality", "fastest"});
            ASSERT_TRUE(result.exited) << "signal " << result.signal_number << "\n" << result.err;
            if (result.exit_status == 0) {
                ++successes;
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(read_whole_file(in_folder("out.ktx")).size(), 68 + 1024u * 1024 * 16);
            } else {
                ++failures;
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_EQ(line_count(result.err), 1u) << result.err;
                EXPECT_EQ(result.err.rfind("[ERROR] main.cpp:", 0), 0u) << result.err;
                EXPECT_EQ(read_whole_file(in_folder("out.ktx")), previous);
            }
            EXPECT_EQ(names_in(m_folder.path()),
                      (std::vector<std::string>{"flat.tga", "out.ktx"}));
        }
        // Both ends of the sweep are reached, so it tests the failures and not only successes.
        EXPECT_GT(failures, 0);
        EXPECT_GT(successes, 0);
    }
}

}  // namespace
}  // namespace tarnwick::testkit
