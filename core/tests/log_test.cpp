#include "tarnwick/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using tarnwick::get_log_sink;
using tarnwick::get_recent_log_lines;
using tarnwick::log_write;
using tarnwick::LogLevel;
using tarnwick::set_log_sink;

constexpr std::size_t k_ring_slots = 64;
constexpr std::size_t k_large_buffer = k_ring_slots * 256 + 1;

// Points one of the process's real console descriptors (1 or 2) at a temporary file until
// released, so that the bytes the log prints can be read back exactly.
class FdCapture {
public:
    explicit FdCapture(int fd) : m_fd(fd) {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(m_fd);
        if (m_file == nullptr || m_saved < 0 || ::dup2(::fileno(m_file), m_fd) < 0) {
            std::perror("console capture");
            std::abort();
        }
    }
    ~FdCapture() {
        release();
        std::fclose(m_file);
    }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Bytes that have reached the descriptor so far.
    long size() const {
        struct stat info {};
        return ::fstat(::fileno(m_file), &info) == 0 ? static_cast<long>(info.st_size) : -1;
    }

    // Puts the descriptor back and returns everything written to it meanwhile.
    std::string text() {
        release();
        std::string bytes;
        ::lseek(::fileno(m_file), 0, SEEK_SET);
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(::fileno(m_file), chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }

private:
    void release() {
        if (m_saved >= 0) {
            std::fflush(m_fd == 1 ? stdout : stderr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    int m_fd;
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

// Both console streams of one log call.
struct Console {
    std::string out;
    std::string err;
};

template <typename Call>
Console capture_console(Call call) {
    FdCapture out(1);
    FdCapture err(2);
    call();
    Console console;
    console.out = out.text();
    console.err = err.text();
    return console;
}

// Logs with stdout sent to /dev/null; for tests that make many lines. Kept tight around the
// call so that test failures still reach the console.
void log_silently(LogLevel level, const char* file, int line, const char* message) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null_fd, 1);
    log_write(level, file, line, "%s", message);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null_fd);
}

std::string recent_lines(std::uint64_t max_lines, std::uint64_t buffer_size = k_large_buffer) {
    std::vector<char> buffer(buffer_size + 1, 'x');
    get_recent_log_lines(buffer.data(), buffer_size, max_lines);
    return std::string(buffer.data());
}

std::string last_ring_line() {
    std::string line = recent_lines(1);
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// --- Console line, streams and level names --------------------------------------------------

struct LevelCase {
    unsigned value;
    const char* name;
    bool on_stdout;
};

TEST(LogConsole, PrintsLineOnTheLevelsStreamAndKeepsItInTheRing) {
    const LevelCase cases[] = {
        {0, "INFO", true}, {1, "WARN", true}, {2, "ERROR", false}, {3, "FATAL", false},
        {4, "???", false}, {9, "???", false}, {255, "???", false},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.value);
        const LogLevel level = static_cast<LogLevel>(c.value);
        const Console console = capture_console(
            [&] { log_write(level, "engine/tools/converter", 42, "Loaded %d files", 3); });
        const std::string line = std::string("[") + c.name + "] converter:42 | Loaded 3 files";
        EXPECT_EQ(c.on_stdout ? console.out : console.err, line + "\n");
        EXPECT_EQ(c.on_stdout ? console.err : console.out, "");
        EXPECT_EQ(last_ring_line(), line);
    }
}

TEST(LogConsole, BaseNameStartsAfterTheLastSlashOrBackslash) {
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"engine/tools/converter", "converter"},
        {"work\\src\\widget", "widget"},
        {"a/b\\c/d.cpp", "d.cpp"},
        {"a\\b/c\\d", "d"},
        {"/abs/path/main.cpp", "main.cpp"},
        {"plain.cpp", "plain.cpp"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"ends/with/", ""},
        {"ends\\with\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Console console =
            capture_console([&] { log_write(LogLevel::Warn, c.path, 42, "m"); });
        EXPECT_EQ(console.out, std::string("[WARN] ") + c.base + ":42 | m\n");
        EXPECT_EQ(last_ring_line(), std::string("[WARN] ") + c.base + ":42 | m");
    }
}

TEST(LogConsole, MacrosPassTheirOwnFileAndLine) {
    int line = 0;
    Console console = capture_console([&] {
        line = __LINE__ + 1;
        TW_LOG_INFO("value %s", "one");
    });
    EXPECT_EQ(console.out, "[INFO] log_test.cpp:" + std::to_string(line) + " | value one\n");

    console = capture_console([&] {
        line = __LINE__ + 1;
        TW_LOG_WARN("w");
    });
    EXPECT_EQ(console.out, "[WARN] log_test.cpp:" + std::to_string(line) + " | w\n");

    console = capture_console([&] {
        line = __LINE__ + 1;
        TW_LOG_ERROR("e");
    });
    EXPECT_EQ(console.err, "[ERROR] log_test.cpp:" + std::to_string(line) + " | e\n");

    // Fatal only picks the name and the stream; the process goes on.
    console = capture_console([&] {
        line = __LINE__ + 1;
        TW_LOG_FATAL("f");
    });
    EXPECT_EQ(console.err, "[FATAL] log_test.cpp:" + std::to_string(line) + " | f\n");
}

TEST(LogConsole, NegativeAndLargeLineNumbersPrintInDecimal) {
    for (const int line : {0, -1, 2147483647}) {
        SCOPED_TRACE(line);
        const Console console = capture_console([&] { log_write(LogLevel::Info, "f", line, "m"); });
        EXPECT_EQ(console.out, "[INFO] f:" + std::to_string(line) + " | m\n");
    }
}

// --- Length limits ----------------------------------------------------------------------------

struct SinkRecord {
    std::vector<unsigned> levels;
    std::vector<std::string> messages;
    std::vector<void*> user_pointers;
    std::vector<long> stdout_bytes_at_call;
    const FdCapture* watched_stdout = nullptr;
};

void recording_sink(LogLevel level, const char* message, void* user_data) {
    // The record travels as the user pointer, so this also shows the pointer comes back.
    SinkRecord* record = static_cast<SinkRecord*>(user_data);
    record->levels.push_back(static_cast<unsigned>(level));
    record->messages.push_back(message);
    record->user_pointers.push_back(user_data);
    record->stdout_bytes_at_call.push_back(
        record->watched_stdout != nullptr ? record->watched_stdout->size() : -1);
}

// Removes the sink at scope end so that a failing test leaves none behind.
struct SinkGuard {
    ~SinkGuard() { set_log_sink(nullptr, nullptr); }
};

TEST(LogLimits, MessageIsCutTo1023ForConsoleAndSinkAndLineTo255ForTheRing) {
    // "[INFO] t:1 | " is 13 characters, so a 242-character message fills a ring slot exactly.
    const std::string prefix = "[INFO] t:1 | ";
    SinkRecord record;
    SinkGuard guard;
    set_log_sink(recording_sink, &record);
    for (const std::size_t length : {0, 241, 242, 243, 1022, 1023, 1024, 2000}) {
        SCOPED_TRACE(length);
        std::string message(length, 'a');
        for (std::size_t i = 0; i < length; ++i) {
            message[i] = static_cast<char>('a' + i % 26);
        }
        const Console console =
            capture_console([&] { log_write(LogLevel::Info, "t", 1, "%s", message.c_str()); });
        const std::string kept = message.substr(0, 1023);
        EXPECT_EQ(console.out, prefix + kept + "\n");
        ASSERT_FALSE(record.messages.empty());
        EXPECT_EQ(record.messages.back(), kept);
        EXPECT_EQ(last_ring_line(), (prefix + message).substr(0, 255));
    }
}

// --- Sink -------------------------------------------------------------------------------------

TEST(LogSink, ReceivesLevelMessageAndUserPointerAfterTheConsoleLineIsFlushed) {
    SinkGuard guard;
    SinkRecord record;
    EXPECT_EQ(get_log_sink(), nullptr);
    set_log_sink(recording_sink, &record);
    EXPECT_EQ(get_log_sink(), &recording_sink);

    FdCapture out(1);
    FdCapture err(2);
    record.watched_stdout = &out;
    log_write(LogLevel::Info, "src/a.cpp", 7, "first %d", 1);
    log_write(static_cast<LogLevel>(9), "src/a.cpp", 8, "odd level");
    record.watched_stdout = nullptr;
    const std::string printed = out.text();
    EXPECT_EQ(err.text(), "[???] a.cpp:8 | odd level\n");

    ASSERT_EQ(record.messages.size(), 2u);
    EXPECT_EQ(record.levels, (std::vector<unsigned>{0, 9}));
    // The message alone: no prefix and no line break.
    EXPECT_EQ(record.messages, (std::vector<std::string>{"first 1", "odd level"}));
    EXPECT_EQ(record.user_pointers, (std::vector<void*>{&record, &record}));
    // The console line had already left the process when the sink ran.
    EXPECT_EQ(printed, "[INFO] a.cpp:7 | first 1\n");
    EXPECT_EQ(record.stdout_bytes_at_call[0], static_cast<long>(printed.size()));
}

TEST(LogSink, ReplacingOrRemovingTheSinkStopsItsCallsButNotConsoleOrRing) {
    SinkGuard guard;
    SinkRecord first;
    SinkRecord second;
    set_log_sink(recording_sink, &first);
    capture_console([] { log_write(LogLevel::Info, "f", 1, "to first"); });

    set_log_sink(recording_sink, &second);
    capture_console([] { log_write(LogLevel::Info, "f", 2, "to second"); });

    set_log_sink(nullptr, &first);
    EXPECT_EQ(get_log_sink(), nullptr);
    const Console console = capture_console([] { log_write(LogLevel::Error, "f", 3, "to none"); });

    EXPECT_EQ(first.messages, std::vector<std::string>{"to first"});
    EXPECT_EQ(second.messages, std::vector<std::string>{"to second"});
    EXPECT_EQ(console.err, "[ERROR] f:3 | to none\n");
    EXPECT_EQ(last_ring_line(), "[ERROR] f:3 | to none");
}

// --- Ring of recent lines ---------------------------------------------------------------------

std::string ring_line(int n) {
    return "[INFO] ring:" + std::to_string(n) + " | line " + std::to_string(n);
}

void log_ring_line(int n) {
    const std::string message = "line " + std::to_string(n);
    log_silently(LogLevel::Info, "ring", n, message.c_str());
}

std::string joined(const std::deque<std::string>& lines, std::size_t last_n) {
    std::string text;
    for (std::size_t i = lines.size() - std::min(last_n, lines.size()); i < lines.size(); ++i) {
        text += lines[i] + "\n";
    }
    return text;
}

// The ring's state is process-wide and only grows, so this test first fills every slot with its
// own lines; from then on each new line lands at the next slot, and the loop visits every one.
TEST(LogRing, SelectsTheMostRecentLinesOldestFirstAtEveryRingPosition) {
    std::deque<std::string> logged;
    int n = 0;
    for (; n < static_cast<int>(k_ring_slots); ++n) {
        log_ring_line(n);
        logged.push_back(ring_line(n));
    }
    for (std::size_t step = 0; step <= k_ring_slots; ++step, ++n) {
        SCOPED_TRACE(step);
        log_ring_line(n);
        logged.push_back(ring_line(n));
        logged.pop_front();
        EXPECT_EQ(recent_lines(64), joined(logged, 64));
        EXPECT_EQ(recent_lines(1000), joined(logged, 64));  // more than stored: all of them
        EXPECT_EQ(recent_lines(3), joined(logged, 3));
        EXPECT_EQ(recent_lines(1), joined(logged, 1));
    }
}

TEST(LogRing, BufferSizeRules) {
    // A long line followed by a short one: the oldest selected line decides.
    const std::string long_message(200, 'L');
    log_silently(LogLevel::Info, "b", 1, long_message.c_str());
    log_silently(LogLevel::Info, "b", 2, "s");
    const std::string long_line = "[INFO] b:1 | " + long_message;
    const std::string short_line = "[INFO] b:2 | s";

    const struct {
        const char* what;
        std::uint64_t size;
        std::uint64_t lines;
        std::string expected;
    } cases[] = {
        {"room for the oldest line but not its NUL", long_line.size() + 1, 2, ""},
        {"oldest line and NUL fit, the next does not", long_line.size() + 2, 2, long_line + "\n"},
        {"one byte short of both", long_line.size() + short_line.size() + 2, 2, long_line + "\n"},
        {"both lines exactly", long_line.size() + short_line.size() + 3, 2,
         long_line + "\n" + short_line + "\n"},
        {"short line alone fits", short_line.size() + 2, 1, short_line + "\n"},
        {"size 1", 1, 1, ""},
        {"size 1, many lines", 1, 64, ""},
        {"zero lines asked", k_large_buffer, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(c.size + 8, 'x');
        get_recent_log_lines(buffer.data(), c.size, c.lines);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        // Nothing beyond the given size is touched.
        EXPECT_EQ(std::string(buffer.data() + c.size, 8), std::string(8, 'x'));
    }
}

TEST(LogRing, NullBufferOrZeroSizeWritesNothing) {
    log_silently(LogLevel::Info, "z", 1, "something to copy");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    get_recent_log_lines(buffer, 0, 64);
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
    get_recent_log_lines(nullptr, 4, 64);  // must not crash
    get_recent_log_lines(nullptr, 0, 0);
}

// Runs in a freshly started process, where the ring is empty, to see it fill and wrap from the
// start. Reports mismatches on stderr and through the exit status.
[[noreturn]] void check_ring_from_an_empty_start() {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null_fd, 1);  // the lines below are not for the console
    std::string failures;
    auto expect = [&](const std::string& got, const std::string& want, const char* what) {
        if (got != want) {
            failures += std::string(what) + ":\n got: " + got + "\nwant: " + want + "\n";
        }
    };
    auto lines = [](int first, int last) {
        std::string text;
        for (int i = first; i <= last; ++i) {
            text += ring_line(i) + "\n";
        }
        return text;
    };

    char buffer[4] = {'x', 'x', 'x', 'x'};
    get_recent_log_lines(buffer, sizeof buffer, 64);
    expect(std::string(buffer, 2), std::string("\0x", 2), "before any line: empty string");

    for (int i = 1; i <= 5; ++i) {
        log_ring_line(i);
    }
    expect(recent_lines(10), lines(1, 5), "more asked than the 5 stored");
    expect(recent_lines(3), lines(3, 5), "3 of 5");
    expect(recent_lines(0), "", "0 of 5");

    for (int i = 6; i <= 65; ++i) {
        log_ring_line(i);
    }
    // The 65th line went to slot 0 and pushed out the first.
    expect(recent_lines(64), lines(2, 65), "64 after 65 lines");
    expect(recent_lines(1), lines(65, 65), "newest after 65 lines");

    for (int i = 66; i <= 70; ++i) {
        log_ring_line(i);
    }
    expect(recent_lines(64), lines(7, 70), "64 after 70 lines");
    expect(recent_lines(3), lines(68, 70), "3 after 70 lines");

    std::fputs(failures.c_str(), stderr);
    std::fflush(stderr);
    ::_exit(failures.empty() ? 0 : 1);
}

TEST(LogRingDeathTest, FillsAndWrapsFromAnEmptyStart) {
    // "threadsafe" starts the child as a new process, so its ring is empty whatever ran before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_ring_from_an_empty_start(), ::testing::ExitedWithCode(0), "");
}

// --- Heap use ---------------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define TW_TEST_HAS_MALLOC_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_TEST_HAS_MALLOC_HOOK 1
#endif
#endif

#if defined(TW_TEST_HAS_MALLOC_HOOK)
bool s_counting_allocations = false;
std::size_t s_allocations = 0;
#endif

}  // namespace

#if defined(TW_TEST_HAS_MALLOC_HOOK)
// Called by the sanitizer runtime on every allocation, malloc and operator new alike.
extern "C" void __sanitizer_malloc_hook(const volatile void*, std::size_t) {
    if (s_counting_allocations) {
        ++s_allocations;
    }
}
#endif

namespace {

TEST(LogHeap, LogWriteAllocatesNoHeapMemory) {
#if defined(TW_TEST_HAS_MALLOC_HOOK)
    const auto counting_sink = [](LogLevel, const char*, void* user_data) {
        ++*static_cast<int*>(user_data);
    };
    SinkGuard guard;
    int sink_calls = 0;
    set_log_sink(counting_sink, &sink_calls);
    const std::string long_message(3000, 'm');
    FdCapture out(1);
    FdCapture err(2);
    s_allocations = 0;
    s_counting_allocations = true;
    log_write(LogLevel::Info, "dir/heap.cpp", 1, "%s %d %s", "text", 5, long_message.c_str());
    log_write(LogLevel::Error, "dir\\heap.cpp", 2, "%s", long_message.c_str());
    log_write(static_cast<LogLevel>(200), "heap.cpp", 3, "odd");
    s_counting_allocations = false;
    out.text();
    err.text();
    EXPECT_EQ(sink_calls, 3);
    EXPECT_EQ(s_allocations, 0u);
#else
    GTEST_SKIP() << "counting allocations needs the sanitizer runtime's malloc hook; the "
                    "-DTW_SANITIZE=ON build runs this test";
#endif
}

}  // namespace
