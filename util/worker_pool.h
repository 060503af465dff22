// The process's worker threads, made once: the map's fog tasks, the path
// map's area floods and the formation solves hand their parts to them rather
// than starting threads of their own, and the simulation step runs on a
// thread that lives as long as its scenario.
//
// Every part of a batch is a task of its own whose result must not depend on
// which thread runs it or when: the results stay the same for any number of
// workers (none included, when the calling thread runs every part).
//
// Threads: any. run may be called from within a part; the caller always takes
// parts of its own batch, so nested batches finish even with every worker busy.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace stx {

class worker_pool {
public:
    // At most this many workers, whatever the processor count.
    static constexpr unsigned max_workers = 8;

    explicit worker_pool(unsigned workers);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Calls part(i) for every i in [0, count) on the workers and the calling
    // thread; returns when every part has returned.
    void run(size_t count, const std::function<void(size_t)>& part);
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // The process's pool: one worker per processor, at most max_workers.
    static worker_pool& shared();
    // Makes the process's pool anew with that many workers (tests); no batch
    // may be running.
    static void reset_shared(unsigned workers);

private:
    struct batch;
    void work();
    static bool take_part(batch& b);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<batch*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One thread that runs one job at a time, made once and kept: start hands it
// a job, wait returns when the job has returned.
class worker_thread {
public:
    worker_thread() = default;
    ~worker_thread();
    worker_thread(const worker_thread&) = delete;
    worker_thread& operator=(const worker_thread&) = delete;

    // Waits for the job before, then starts this one.
    void start(std::function<void()> job);
    void wait();
    // A job started and not yet waited for.
    bool busy() const { return started_; }

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void()> job_;
    bool pending_ = false, stopping_ = false;
    bool started_ = false; // the caller's own view: touched by the caller only
    std::thread thread_;
};

} // namespace stx
