#pragma once

#include <cstddef>
#include <cstdint>

namespace bimg::detail {

// Fewest blocks that make an extra worker worth its start-up: below twice this a picture is
// encoded on the calling thread alone.
constexpr std::uint64_t k_min_blocks_per_worker = 1024;

// CPUs this process may run on: the count of its affinity mask (so `taskset -c 3` gives 1),
// lowered to its cgroup v2 CPU quota (cpu.max of its cgroup or of any cgroup above it, rounded
// up) when one is set. At least 1; 1 when nothing can be read.
std::uint32_t available_cpus();

// Workers for a picture of `blocks` blocks whose work comes in `pieces` pieces that one worker
// each takes whole. requested 0: available_cpus(), capped so that every worker has at least
// k_min_blocks_per_worker blocks. Otherwise requested itself. Never more than pieces, never 0.
std::uint32_t choose_workers(std::uint32_t requested, std::uint64_t blocks, std::uint64_t pieces);

// The cgroup v2 path in the text of /proc/self/cgroup (its "0::<path>" line), copied into
// path[0, capacity) with a terminating NUL. False when there is none or it does not fit.
bool cgroup_v2_path(const char* proc_cgroup, char* path, std::size_t capacity);

// CPUs granted by the text of a cgroup v2 cpu.max file ("<quota> <period>", microseconds),
// rounded up; 0 for no quota ("max ...") or a text that does not parse.
std::uint32_t cpu_max_cpus(const char* cpu_max);

}  // namespace bimg::detail
