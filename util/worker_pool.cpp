/*
 * Shares out the parts of a batch through an atomic counter. The batch lives in run's stack frame
 * and the queue holds only a pointer to it; workers and caller draw part numbers until none are
 * left, then add their tallies under the pool's mutex. The single-job thread below instead passes
 * its job through a pending flag under its own mutex.
 */
#include "util/worker_pool.h"

#include <algorithm>
#include <atomic>

namespace stx {

struct worker_pool::batch {
    const std::function<void(size_t)>* part;
    size_t count;
    std::atomic<size_t> next{0};
    size_t finished = 0; // under the pool's mutex, as is users
    unsigned users = 0;  // workers that hold the batch
    std::condition_variable all_done;
};

worker_pool::worker_pool(unsigned workers)
{
    workers = std::min(workers, max_workers);
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back([this] { work(); });
}

worker_pool::~worker_pool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

bool worker_pool::take_part(batch& b)
{
    // Each number goes to one thread only. With count 3 and two threads drawing, 0, 1 and 2 run,
    // while 3 and 4 tell the threads to stop.
    const size_t i = b.next.fetch_add(1);
    if (i >= b.count)
        return false;
    (*b.part)(i);
    return true;
}

void worker_pool::run(size_t count, const std::function<void(size_t)>& part)
{
    if (count == 0)
        return;
    batch b;
    b.part = &part;
    b.count = count;
    // A lone part, or a pool without workers, skips the queue and runs wholly in the loop below.
    if (!threads_.empty() && count > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&b);
        }
        wake_.notify_all();
    }
    size_t mine = 0;
    while (take_part(b))
        ++mine;
    std::unique_lock<std::mutex> lock(mutex_);
    b.finished += mine;
    // Off the queue before it leaves this frame; workers still inside a part
    // report when they return.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), &b), queue_.end());
    // The tally alone is not enough: a worker that drew no part may still hold the batch, which
    // dies with this frame.
    b.all_done.wait(lock, [&] { return b.finished == b.count && b.users == 0; });
}

void worker_pool::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        batch* b = queue_.front();
        if (b->next.load() >= b->count) {
            // Every part taken: the batch's caller waits for the last ones.
            queue_.pop_front();
            continue;
        }
        // Counted before the unlock, so run cannot return while this worker is about to use the
        // batch.
        ++b->users;
        lock.unlock();
        size_t done = 0;
        while (take_part(*b))
            ++done;
        lock.lock();
        b->finished += done;
        if (--b->users == 0 && b->finished == b->count)
            b->all_done.notify_all();
    }
}

namespace {

std::mutex shared_mutex;
std::unique_ptr<worker_pool> shared_pool;

unsigned default_workers()
{
    const unsigned processors = std::thread::hardware_concurrency();
    // The processor count may be reported as 0, which gives one worker; 16 gives 8.
    return std::clamp(processors, 1u, worker_pool::max_workers);
}

} // namespace

worker_pool& worker_pool::shared()
{
    std::lock_guard<std::mutex> lock(shared_mutex);
    if (!shared_pool)
        shared_pool = std::make_unique<worker_pool>(default_workers());
    return *shared_pool;
}

void worker_pool::reset_shared(unsigned workers)
{
    std::lock_guard<std::mutex> lock(shared_mutex);
    // Joins the old workers before new ones start; references from shared() end here.
    shared_pool.reset();
    shared_pool = std::make_unique<worker_pool>(workers);
}

worker_thread::~worker_thread()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void worker_thread::start(std::function<void()> job)
{
    // Keeps a job still pending from being overwritten.
    wait();
    if (!thread_.joinable())
        thread_ = std::thread([this] { loop(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        pending_ = true;
    }
    started_ = true;
    wake_.notify_all();
}

void worker_thread::wait()
{
    if (!started_)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return !pending_; });
    started_ = false;
}

void worker_thread::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (pending_ && job_); });
        // A job handed over before the stop still runs; the thread leaves on the next pass.
        if (stopping_ && !pending_)
            return;
        std::function<void()> job = std::move(job_);
        job_ = nullptr;
        lock.unlock();
        job();
        // Destroys what the job captured before wait can return.
        job = nullptr;
        lock.lock();
        pending_ = false;
        done_.notify_all();
    }
}

} // namespace stx
