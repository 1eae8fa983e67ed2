#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace bimg::detail {

// Stack of each extra worker. The deepest worker code is astc-encoder's block compression and
// our BC7 block search: the sample encodes pass with 32 KiB stacks in Release and with 64 KiB
// (not 32) under AddressSanitizer, whose frames carry red zones; this leaves a wide margin.
// Only the touched pages cost memory; the rest is address space, which is given back when the
// team ends (the team maps its stacks itself, so the C library does not keep them cached).
constexpr std::size_t k_worker_stack_bytes = std::size_t{512} * 1024;
// Most members of one team, the calling thread included.
constexpr std::uint32_t k_max_workers = 256;

// A one-shot team of workers for one picture: the calling thread is member 0, the others are
// POSIX threads started by the constructor, which wait until run() gives them their job. A
// thread that cannot be started (no memory, no address space, a thread limit) is simply not a
// member: the team is smaller and the work is the same. Never throws, never aborts.
class WorkerTeam {
public:
    // index in [0, size), size the team's final size; the same value for every member.
    using Job = void (*)(void* context, std::uint32_t index, std::uint32_t size);

    // Starts up to wanted - 1 threads (wanted 0 counts as 1, more than k_max_workers as that).
    explicit WorkerTeam(std::uint32_t wanted);
    // Joins every thread; threads that never got a job leave without running one.
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    std::uint32_t size() const { return m_size; }

    // Runs job(context, index, size()) on every member, this thread as member 0, and returns
    // when all have returned. Call at most once.
    void run(Job job, void* context);

private:
    struct Member {
        WorkerTeam* team;
        std::uint32_t index;
        pthread_t thread;
        void* mapping;  // the stack with its guard page below it
    };
    static void* thread_main(void* member);
    void release(Job job, void* context);
    void join_all();

    pthread_mutex_t m_mutex;
    pthread_cond_t m_start;
    bool m_released = false;
    bool m_joined = false;
    Job m_job = nullptr;
    void* m_context = nullptr;
    std::uint32_t m_size = 1;
    Member m_members[k_max_workers - 1] = {};  // the first m_size - 1 are started threads
};

}  // namespace bimg::detail
