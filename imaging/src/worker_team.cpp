#include "worker_team.h"

namespace bimg::detail {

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
    if (pthread_attr_setstacksize(&attr, k_worker_stack_bytes) == 0) {
        // Threads are started one after the other; the first refusal ends the team's growth,
        // since later attempts would meet the same shortage.
        for (std::uint32_t index = 1; index < target; ++index) {
            Member& member = m_members[index - 1];
            member.team = this;
            member.index = index;
            if (pthread_create(&member.thread, &attr, &WorkerTeam::thread_main, &member) != 0) {
                break;
            }
            m_size = index + 1;
        }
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
    for (std::uint32_t index = 1; index < m_size; ++index) {
        pthread_join(m_members[index - 1].thread, nullptr);
    }
    m_joined = true;
}

}  // namespace bimg::detail
