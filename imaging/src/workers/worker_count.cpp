#include "workers/worker_count.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "workers/worker_team.h"

namespace bimg::detail {
namespace {

constexpr std::size_t k_text_capacity = 4096;

// Reads a small text file whole into text (NUL-terminated); false if it cannot be read.
bool read_small_file(const char* path, char* text, std::size_t capacity) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::size_t length = 0;
    while (length + 1 < capacity) {
        const ssize_t got = read(fd, text + length, capacity - 1 - length);
        if (got < 0) {
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    text[length] = '\0';
    return true;
}

std::uint32_t affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<std::uint32_t>(count) : 1;
}

// The smallest quota on the way from the process's cgroup up to the root; 0 when none is set.
std::uint32_t cgroup_quota_cpus() {
    char text[k_text_capacity];
    char cgroup[k_text_capacity];
    if (!read_small_file("/proc/self/cgroup", text, sizeof text) ||
        !cgroup_v2_path(text, cgroup, sizeof cgroup)) {
        return 0;
    }
    std::uint32_t smallest = 0;
    std::size_t length = std::strlen(cgroup);
    for (;;) {
        char path[k_text_capacity + 64];
        std::memcpy(path, "/sys/fs/cgroup", 14);
        std::memcpy(path + 14, cgroup, length);
        std::memcpy(path + 14 + length, "/cpu.max", 9);
        if (read_small_file(path, text, sizeof text)) {
            const std::uint32_t cpus = cpu_max_cpus(text);
            if (cpus != 0 && (smallest == 0 || cpus < smallest)) {
                smallest = cpus;
            }
        }
        // Up one level: cut the last "/name"; the root ("" after the cut) comes last.
        if (length == 0) {
            break;
        }
        while (length > 0 && cgroup[length - 1] != '/') {
            --length;
        }
        if (length > 0) {
            --length;
        }
    }
    return smallest;
}

}  // namespace

bool cgroup_v2_path(const char* proc_cgroup, char* path, std::size_t capacity) {
    for (const char* line = proc_cgroup; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const std::size_t line_length = end != nullptr ? static_cast<std::size_t>(end - line)
                                                       : std::strlen(line);
        if (line_length >= 3 && std::strncmp(line, "0::", 3) == 0) {
            std::size_t length = line_length - 3;
            // "/" is the root: the files sit directly under /sys/fs/cgroup.
            if (length == 1 && line[3] == '/') {
                length = 0;
            }
            if (length + 1 > capacity) {
                return false;
            }
            std::memcpy(path, line + 3, length);
            path[length] = '\0';
            return true;
        }
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
    return false;
}

std::uint32_t cpu_max_cpus(const char* cpu_max) {
    if (std::strncmp(cpu_max, "max", 3) == 0) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long long quota = std::strtoull(cpu_max, &end, 10);
    if (end == cpu_max || *end != ' ') {
        return 0;
    }
    const char* period_text = end + 1;
    const unsigned long long period = std::strtoull(period_text, &end, 10);
    if (end == period_text || period == 0 || quota == 0) {
        return 0;
    }
    const unsigned long long cpus = (quota + period - 1) / period;
    return cpus > k_max_workers ? k_max_workers : static_cast<std::uint32_t>(cpus);
}

std::uint32_t available_cpus() {
    std::uint32_t cpus = affinity_cpus();
    const std::uint32_t quota = cgroup_quota_cpus();
    if (quota != 0 && quota < cpus) {
        cpus = quota;
    }
    return cpus;
}

std::uint32_t choose_workers(std::uint32_t requested, std::uint64_t blocks, std::uint64_t pieces) {
    std::uint64_t workers = requested;
    if (requested == 0) {
        workers = available_cpus();
        const std::uint64_t by_share = blocks / k_min_blocks_per_worker;
        workers = by_share < workers ? by_share : workers;
    }
    workers = pieces < workers ? pieces : workers;
    workers = workers > k_max_workers ? k_max_workers : workers;
    return workers == 0 ? 1 : static_cast<std::uint32_t>(workers);
}

}  // namespace bimg::detail
