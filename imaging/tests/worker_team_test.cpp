// The worker team and the worker count: every member runs once with its own index, a team that
// cannot start its threads still does the work (same bytes), and the CPU count follows the
// affinity mask and the cgroup v2 quota texts.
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

#include "test_pictures.h"
#include "worker_count.h"
#include "worker_team.h"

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
std::size_t address_space_bytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    std::size_t kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmSize:", 7) == 0) {
            kib = std::strtoul(line + 7, nullptr, 10);
        }
    }
    std::fclose(status);
    return kib * 1024;
}

bool encode_bc7(const std::vector<std::uint8_t>& pixels, std::uint32_t side, std::uint32_t workers,
                std::vector<std::uint8_t>& payload) {
    bimg::EncodeOptions options;
    options.numWorkers = workers;
    bx::Error err;
    return bimg::imageEncode(nullptr, payload.data(), pixels.data(), bimg::TextureFormat::RGBA8,
                             side, side, 1, bimg::TextureFormat::BC7, bimg::Quality::Default,
                             options, &err);
}

// Under an address-space limit that leaves room for about one more stack, the largest team
// cannot start all its threads (the C library may still hand out stacks it keeps from earlier
// threads, up to its cache of about 40 MiB, so fewer than all is what is certain), BC7 gives
// the same bytes with 8 workers asked for. (ASTC is left out: its context does not fit at all.)
int check_under_address_space_limit() {
    constexpr std::uint32_t side = 64;
    const std::vector<std::uint8_t> pixels = bimg::testing::make_picture(side, side, 5);
    std::vector<std::uint8_t> reference(16 * 16 * 16, 0);
    std::vector<std::uint8_t> payload(reference.size(), 0);
    if (!encode_bc7(pixels, side, 1, reference)) {
        return 10;
    }
    const std::size_t used = address_space_bytes();
    if (used == 0) {
        return 11;
    }
    const rlim_t limit = used + bimg::detail::k_worker_stack_bytes * 3 / 2;
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) {
        return 12;
    }
    {
        WorkerTeam team(bimg::detail::k_max_workers);
        if (team.size() < 1 || team.size() >= bimg::detail::k_max_workers) {
            std::fprintf(stderr, "team of %u under the limit\n", team.size());
            return 13;
        }
    }
    if (!encode_bc7(pixels, side, 8, payload) || payload != reference) {
        return 14;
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
