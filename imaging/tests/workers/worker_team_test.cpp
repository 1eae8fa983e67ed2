// The worker team and the worker count: every member runs once with its own index, a team that
// cannot start its threads still does the work (same bytes), and the CPU count follows the
// affinity mask and the cgroup v2 quota texts.
#include "workers/worker_team.h"

#include <bimg/encode.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick_testing/picture.h"
#include "workers/worker_count.h"

#if defined(__SANITIZE_ADDRESS__)
#define TW_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

using bimg::detail::WorkerTeam;

struct TeamLog {
    pthread_t caller;
    std::atomic<int> runs[8] = {};
    std::atomic<bool> sizes_agree{true};
    std::atomic<bool> zero_on_caller{false};
    std::uint32_t expected_size = 0;
};

void log_member(void* opaque, std::uint32_t index, std::uint32_t size) {
    TeamLog& log = *static_cast<TeamLog*>(opaque);
    if (index < 8) {
        log.runs[index].fetch_add(1);
    }
    if (size != log.expected_size) {
        log.sizes_agree.store(false);
    }
    if (index == 0 && pthread_equal(pthread_self(), log.caller) != 0) {
        log.zero_on_caller.store(true);
    }
}

TEST(WorkerTeam, EveryMemberRunsOnceWithItsOwnIndex) {
    for (const std::uint32_t wanted : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(wanted);
        WorkerTeam team(wanted);
        const std::uint32_t size = wanted == 0 ? 1 : wanted;
        ASSERT_EQ(team.size(), size);
        TeamLog log;
        log.caller = pthread_self();
        log.expected_size = size;
        team.run(&log_member, &log);
        for (std::uint32_t index = 0; index < 8; ++index) {
            EXPECT_EQ(log.runs[index].load(), index < size ? 1 : 0) << "member " << index;
        }
        EXPECT_TRUE(log.sizes_agree.load());
        EXPECT_TRUE(log.zero_on_caller.load());
    }
    // A team that is never given a job lets its threads go when it ends.
    WorkerTeam idle(4);
    EXPECT_EQ(idle.size(), 4u);
}

// Runs check in a child process and expects it to exit with 0; the child's own messages go to
// standard error.
void expect_child_passes(int (*check)()) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(check());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#ifndef TW_TEST_UNDER_ASAN
// A number field of /proc/self/status ("VmSize:" in KiB, "Threads:"); 0 if missing.
std::size_t status_field(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    std::size_t value = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::strtoul(line + length, nullptr, 10);
        }
    }
    std::fclose(status);
    return value;
}

// Called between pieces of work, while the workers are alive: the most threads seen is the
// team's size.
void watch_threads(void* most, std::uint64_t /*done*/, std::uint64_t /*total*/) {
    std::size_t& seen = *static_cast<std::size_t*>(most);
    const std::size_t threads = status_field("Threads:");
    seen = threads > seen ? threads : seen;
}

constexpr std::uint32_t k_side = 128;  // 32 block rows

bool encode_with(bimg::TextureFormat::Enum format, const std::vector<std::uint8_t>& pixels,
                 std::uint32_t workers, std::vector<std::uint8_t>& payload,
                 std::size_t& most_threads) {
    bimg::EncodeOptions options;
    options.numWorkers = workers;
    options.progress = &watch_threads;
    options.progressUserData = &most_threads;
    most_threads = 0;
    bx::Error err;
    return bimg::imageEncode(nullptr, payload.data(), pixels.data(), bimg::TextureFormat::RGBA8,
                             k_side, k_side, 1, format, bimg::Quality::Fastest, options, &err);
}

bool limit_address_space(std::size_t bytes) {
    const rlimit limit{bytes, RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Under address-space limits that leave room for about one more stack (and, for ASTC, its
// context made for 8 workers), 8 workers asked for become a smaller team, and the bytes are
// those of one worker.
int check_under_address_space_limit() {
    const std::vector<std::uint8_t> pixels =
        tarnwick::testkit::generate_picture(tarnwick::testkit::Generated::NoisyRamps, k_side,
                                            k_side, 5)
            .texels;
    const std::size_t payload_bytes = 16 * (k_side / 4) * (k_side / 4);
    std::vector<std::uint8_t> bc7_reference(payload_bytes, 0);
    std::vector<std::uint8_t> astc_reference(payload_bytes, 0);
    std::vector<std::uint8_t> payload(payload_bytes, 0);
    std::size_t threads = 0;
    const std::size_t used = status_field("VmSize:") * 1024;
    if (used == 0 || !encode_with(bimg::TextureFormat::BC7, pixels, 1, bc7_reference, threads) ||
        !encode_with(bimg::TextureFormat::ASTC4x4, pixels, 1, astc_reference, threads)) {
        return 10;
    }
    // The most the one-worker ASTC encode took: its context, whose memory is given back.
    const std::size_t context = status_field("VmPeak:") * 1024 - used;
    const std::size_t stack = bimg::detail::k_worker_stack_bytes;

    // Without a limit all 8 start. Threads are counted while they live, and on a loaded machine
    // the others may take every row and end before the calling thread looks, so a few tries are
    // allowed for seeing all of them at once.
    bool seen_all = false;
    for (int attempt = 0; attempt < 20 && !seen_all; ++attempt) {
        if (!encode_with(bimg::TextureFormat::BC7, pixels, 8, payload, threads) ||
            payload != bc7_reference) {
            std::fprintf(stderr, "bc7 without a limit failed\n");
            return 11;
        }
        seen_all = threads == 8;
    }
    if (!seen_all) {
        std::fprintf(stderr, "bc7 without a limit: %zu threads\n", threads);
        return 11;
    }
    if (!limit_address_space(used + stack * 3 / 2) ||
        !encode_with(bimg::TextureFormat::BC7, pixels, 8, payload, threads) || threads >= 8 ||
        payload != bc7_reference) {
        std::fprintf(stderr, "bc7 under the limit: %zu threads\n", threads);
        return 12;
    }
    // astc-encoder's working buffers take about 0.25 MiB per thread.
    if (!limit_address_space(used + context + 8 * (std::size_t{1} << 18) + stack * 3 / 2) ||
        !encode_with(bimg::TextureFormat::ASTC4x4, pixels, 8, payload, threads) || threads >= 8 ||
        payload != astc_reference) {
        std::fprintf(stderr, "astc under the limit: %zu threads\n", threads);
        return 13;
    }
    return 0;
}

#endif  // TW_TEST_UNDER_ASAN

TEST(WorkerTeam, ThreadsThatCannotStartLeaveASmallerTeam) {
#ifdef TW_TEST_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space; RLIMIT_AS cannot apply";
#else
    expect_child_passes(&check_under_address_space_limit);
#endif
}

// Pinned to one CPU, as `taskset -c 3` does, the automatic choice is one worker.
int check_pinned_to_one_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 20;
    }
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set)) {
        ++cpu;
    }
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        return 21;
    }
    if (bimg::detail::available_cpus() != 1) {
        return 22;
    }
    return bimg::detail::choose_workers(0, std::uint64_t{1} << 20, 1024) == 1 ? 0 : 23;
}

TEST(WorkerCount, FollowsTheAffinityMask) { expect_child_passes(&check_pinned_to_one_cpu); }

TEST(WorkerCount, ChoiceCapsAndExplicitCounts) {
    const std::uint32_t cpus = bimg::detail::available_cpus();
    ASSERT_GE(cpus, 1u);
    struct Case {
        std::uint32_t requested;
        std::uint64_t blocks;
        std::uint64_t pieces;
        std::uint32_t expected;
    };
    const std::uint64_t many = std::uint64_t{1} << 24;
    const Case cases[] = {
        {0, 1, 1, 1},               // one block: the calling thread alone
        {0, 2047, 100, 1},          // below two workers' worth
        {0, 2048, 100, cpus < 2 ? cpus : 2},
        {0, many, many, cpus < 256 ? cpus : 256},
        {0, many, 3, cpus < 3 ? cpus : 3},  // no more workers than pieces of work
        {8, 16, 100, 8},            // an explicit count ignores the share
        {8, 16, 5, 5},              // but not the pieces
        {1000, many, many, 256},    // nor the largest team
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + " " + std::to_string(c.blocks) + " " +
                     std::to_string(c.pieces));
        EXPECT_EQ(bimg::detail::choose_workers(c.requested, c.blocks, c.pieces), c.expected);
    }
}

TEST(WorkerCount, CgroupTexts) {
    struct PathCase {
        const char* text;
        bool found;
        const char* path;
    };
    const PathCase paths[] = {
        {"0::/user.slice/session-3.scope\n", true, "/user.slice/session-3.scope"},
        {"12:cpu,cpuacct:/docker/ab\n1:name=systemd:/x\n0::/docker/ab\n", true, "/docker/ab"},
        {"0::/\n", true, ""},
        {"4:memory:/a\n1:cpu:/\n", false, ""},  // cgroup v1 only
        {"", false, ""},
    };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(c.text);
        char path[64] = "unchanged";
        EXPECT_EQ(bimg::detail::cgroup_v2_path(c.text, path, sizeof path), c.found);
        if (c.found) {
            EXPECT_STREQ(path, c.path);
        }
    }
    char tiny[4];
    EXPECT_FALSE(bimg::detail::cgroup_v2_path("0::/long/path\n", tiny, sizeof tiny));

    struct QuotaCase {
        const char* text;
        std::uint32_t cpus;
    };
    const QuotaCase quotas[] = {
        {"max 100000\n", 0},     {"200000 100000\n", 2}, {"150000 100000\n", 2},
        {"50000 100000\n", 1},   {"400000 50000", 8},    {"100000 0\n", 0},
        {"garbage\n", 0},        {"", 0},
    };
    for (const QuotaCase& c : quotas) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bimg::detail::cpu_max_cpus(c.text), c.cpus);
    }
}

}  // namespace
