#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace bimg {

// A gate between one thread that fills the rows of a picture top first (a decoder) and the
// encoder's workers that read them: the producer tells how many rows from the top are complete,
// or that no more will come; a worker waits until the rows it needs are there. Everything the
// producer wrote into the rows before publishing them is visible to a worker whose wait for them
// returned true (release / acquire).
//
// The producer must end with publish(height) or fail(), or waiting workers never return. The
// gate must outlive every thread that uses it. A waiting thread sleeps on a condition variable;
// publishing signals only once the fewest rows any sleeper wants are there, so publishing every
// row costs an atomic store and a load, and sleepers are not woken for rows they do not need.
class RowsReady {
public:
    RowsReady();
    ~RowsReady();
    RowsReady(const RowsReady&) = delete;
    RowsReady& operator=(const RowsReady&) = delete;

    // Producer: rows [0, rows) are complete. A count below one already published, or any count
    // after fail(), is ignored.
    void publish(std::uint32_t rows);
    // Producer: no more rows will come; waits for rows not yet published return false from now
    // on. Rows already published stay usable.
    void fail();

    // Worker: returns true once rows [0, rows) are complete, false when the producer failed
    // before publishing them. Every thread waiting for the same count gets the same answer.
    bool wait(std::uint32_t rows);
    // Rows complete so far, without waiting.
    std::uint32_t rowsDone() const;
    // True once fail() was called.
    bool failed() const;

private:
    void wake_waiters();

    std::atomic<std::uint32_t> m_rows{0};
    std::atomic<bool> m_failed{false};
    static constexpr std::uint32_t k_nobody_waits = UINT32_MAX;
    // The fewest rows a sleeping waiter wants, k_nobody_waits when none sleeps; written under
    // the mutex, read without it by the producer.
    std::atomic<std::uint32_t> m_lowest_wanted{k_nobody_waits};
    pthread_mutex_t m_mutex;
    pthread_cond_t m_changed;
};

}  // namespace bimg
