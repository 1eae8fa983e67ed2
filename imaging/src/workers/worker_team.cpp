#include "workers/worker_team.h"

#include <sys/mman.h>
#include <unistd.h>

namespace bimg::detail {
namespace {

std::size_t page_bytes() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

WorkerTeam::WorkerTeam(std::uint32_t wanted) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_start, nullptr);
    const std::uint32_t target = wanted == 0 ? 1 : (wanted > k_max_workers ? k_max_workers : wanted);
    if (target == 1) {
        return;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return;
    }
    // Threads are started one after the other; the first refusal ends the team's growth, since
    // later attempts would meet the same shortage.
    const std::size_t guard = page_bytes();
    for (std::uint32_t index = 1; index < target; ++index) {
        void* mapping = mmap(nullptr, guard + k_worker_stack_bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED) {
            break;
        }
        // Stacks grow down: an overflow meets the inaccessible lowest page.
        Member& member = m_members[index - 1];
        member.team = this;
        member.index = index;
        member.mapping = mapping;
        if (mprotect(mapping, guard, PROT_NONE) != 0 ||
            pthread_attr_setstack(&attr, static_cast<char*>(mapping) + guard,
                                  k_worker_stack_bytes) != 0 ||
            pthread_create(&member.thread, &attr, &WorkerTeam::thread_main, &member) != 0) {
            munmap(mapping, guard + k_worker_stack_bytes);
            break;
        }
        m_size = index + 1;
    }
    pthread_attr_destroy(&attr);
}

WorkerTeam::~WorkerTeam() {
    release(nullptr, nullptr);
    join_all();
    pthread_cond_destroy(&m_start);
    pthread_mutex_destroy(&m_mutex);
}

void WorkerTeam::run(Job job, void* context) {
    release(job, context);
    job(context, 0, m_size);
    join_all();
}

void* WorkerTeam::thread_main(void* opaque) {
    Member& member = *static_cast<Member*>(opaque);
    WorkerTeam& team = *member.team;
    pthread_mutex_lock(&team.m_mutex);
    while (!team.m_released) {
        pthread_cond_wait(&team.m_start, &team.m_mutex);
    }
    const Job job = team.m_job;
    void* const context = team.m_context;
    const std::uint32_t size = team.m_size;
    pthread_mutex_unlock(&team.m_mutex);
    if (job != nullptr) {
        job(context, member.index, size);
    }
    return nullptr;
}

void WorkerTeam::release(Job job, void* context) {
    pthread_mutex_lock(&m_mutex);
    if (!m_released) {
        m_job = job;
        m_context = context;
        m_released = true;
        pthread_cond_broadcast(&m_start);
    }
    pthread_mutex_unlock(&m_mutex);
}

void WorkerTeam::join_all() {
    if (m_joined) {
        return;
    }
    const std::size_t guard = page_bytes();
    for (std::uint32_t index = 1; index < m_size; ++index) {
        pthread_join(m_members[index - 1].thread, nullptr);
        munmap(m_members[index - 1].mapping, guard + k_worker_stack_bytes);
    }
    m_joined = true;
}

}  // namespace bimg::detail
