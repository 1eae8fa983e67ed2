#include <bimg/rows_ready.h>

namespace bimg {

RowsReady::RowsReady() {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_changed, nullptr);
}

RowsReady::~RowsReady() {
    pthread_cond_destroy(&m_changed);
    pthread_mutex_destroy(&m_mutex);
}

void RowsReady::publish(std::uint32_t rows) {
    // One producer: its own last count keeps the count from going down, and nothing is
    // published after a failure, so every waiter's answer is fixed.
    if (rows <= m_rows.load(std::memory_order_relaxed) ||
        m_failed.load(std::memory_order_relaxed)) {
        return;
    }
    // Sequentially consistent with the waiter count below: either the producer sees a waiter
    // and wakes it, or the waiter, counted first, sees the new rows before it sleeps.
    m_rows.store(rows, std::memory_order_seq_cst);
    wake_waiters();
}

void RowsReady::fail() {
    m_failed.store(true, std::memory_order_seq_cst);
    wake_waiters();
}

void RowsReady::wake_waiters() {
    if (m_waiters.load(std::memory_order_seq_cst) == 0) {
        return;
    }
    // Taking the mutex orders the broadcast after any waiter's last check: a waiter checks and
    // sleeps with the mutex held.
    pthread_mutex_lock(&m_mutex);
    pthread_cond_broadcast(&m_changed);
    pthread_mutex_unlock(&m_mutex);
}

bool RowsReady::wait(std::uint32_t rows) {
    if (m_rows.load(std::memory_order_acquire) >= rows) {
        return true;
    }
    pthread_mutex_lock(&m_mutex);
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    bool ready = false;
    for (;;) {
        // Rows first: rows published before a failure are still there for whoever needs them.
        if (m_rows.load(std::memory_order_seq_cst) >= rows) {
            ready = true;
            break;
        }
        if (m_failed.load(std::memory_order_seq_cst)) {
            break;
        }
        pthread_cond_wait(&m_changed, &m_mutex);
    }
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
    return ready;
}

std::uint32_t RowsReady::rowsDone() const { return m_rows.load(std::memory_order_acquire); }

bool RowsReady::failed() const { return m_failed.load(std::memory_order_acquire); }

}  // namespace bimg
