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
    // Store, then read what is wanted; a waiter writes what it wants, then reads the count. All
    // four are sequentially consistent, so either the producer sees the want and wakes the
    // waiter, or the waiter sees the new count before it sleeps.
    m_rows.store(rows, std::memory_order_seq_cst);
    if (rows >= m_lowest_wanted.load(std::memory_order_seq_cst)) {
        wake_waiters();
    }
}

void RowsReady::fail() {
    // Once per gate at most: every sleeper is woken, whatever it wants.
    m_failed.store(true, std::memory_order_seq_cst);
    wake_waiters();
}

void RowsReady::wake_waiters() {
    // Under the mutex, which a waiter holds from its last check until it sleeps, so the
    // broadcast cannot fall between the two. Every waiter woken states its want again.
    pthread_mutex_lock(&m_mutex);
    m_lowest_wanted.store(k_nobody_waits, std::memory_order_seq_cst);
    pthread_cond_broadcast(&m_changed);
    pthread_mutex_unlock(&m_mutex);
}

bool RowsReady::wait(std::uint32_t rows) {
    if (m_rows.load(std::memory_order_acquire) >= rows) {
        return true;
    }
    pthread_mutex_lock(&m_mutex);
    bool ready = false;
    for (;;) {
        if (rows < m_lowest_wanted.load(std::memory_order_relaxed)) {
            m_lowest_wanted.store(rows, std::memory_order_seq_cst);
        }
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
    pthread_mutex_unlock(&m_mutex);
    return ready;
}

std::uint32_t RowsReady::rowsDone() const { return m_rows.load(std::memory_order_acquire); }

bool RowsReady::failed() const { return m_failed.load(std::memory_order_acquire); }

}  // namespace bimg
