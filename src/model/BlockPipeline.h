#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace mdrv {

// 0 stands for every core of the machine.
inline unsigned ResolveThreadCount(unsigned threads) {
    constexpr unsigned MaxThreads = 64;
    if (threads == 0)
        threads = std::thread::hardware_concurrency();
    return std::clamp(threads, 1u, MaxThreads);
}

// Runs independent block jobs on worker threads and hands their results back in the
// order they were submitted. At most two jobs per worker are in flight (queued,
// running, or done but not yet taken), so memory stays within a few blocks whatever
// the input size. With one worker the jobs run in the caller's thread. Workers start as
// jobs arrive, never more than there are jobs in flight: a container of one block costs one
// thread, not one per core (starting a thread is slow on Windows).
template <class Result> class BlockPipeline {
public:
    using Job = std::function<Result()>;

    explicit BlockPipeline(unsigned workers)
        : workers_(workers), capacity_(workers > 1 ? 2 * workers : 1) {}

    ~BlockPipeline() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        jobReady_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // Only the owning thread adds or removes slots, so it may look at their count unlocked.
    bool Full() const { return slots_.size() >= capacity_; }
    bool Empty() const { return slots_.empty(); }

    void Submit(Job job) {
        std::unique_lock lock(mutex_);
        Slot& slot = slots_.emplace_back();
        if (workers_ <= 1) {
            lock.unlock();
            Execute(job, slot.result, slot.error);
            slot.done = true;
            return;
        }
        queue_.emplace_back(std::move(job), &slot);
        const bool startWorker = threads_.size() < workers_ && threads_.size() < slots_.size();
        lock.unlock();
        if (startWorker)
            threads_.emplace_back([this] { WorkLoop(); });
        jobReady_.notify_one();
    }

    // Waits for the oldest job; rethrows what it threw.
    Result TakeOldest() {
        std::unique_lock lock(mutex_);
        Slot& slot = slots_.front();
        slotDone_.wait(lock, [&slot] { return slot.done; });
        if (slot.error) {
            const std::exception_ptr error = slot.error;
            slots_.pop_front();
            lock.unlock();
            std::rethrow_exception(error);
        }
        Result result = std::move(*slot.result);
        slots_.pop_front();
        return result;
    }

private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    static void Execute(Job& job, std::optional<Result>& result, std::exception_ptr& error) {
        try {
            result.emplace(job());
        } catch (...) {
            error = std::current_exception();
        }
    }

    void WorkLoop() {
        for (;;) {
            std::pair<Job, Slot*> task;
            {
                std::unique_lock lock(mutex_);
                jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            std::optional<Result> result;
            std::exception_ptr error;
            Execute(task.first, result, error);
            {
                std::lock_guard lock(mutex_);
                task.second->result = std::move(result);
                task.second->error = error;
                task.second->done = true;
            }
            slotDone_.notify_all();
        }
    }

    const unsigned workers_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable slotDone_;
    std::deque<std::pair<Job, Slot*>> queue_;
    std::list<Slot> slots_; // in submission order; nodes stay put while workers fill them
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Feeds the jobs that nextJob() returns (until it returns none) through a pipeline and
// passes their results to consume() in order. A failure, whether of a job or of
// nextJob(), is raised only after every earlier block has been consumed, so output
// and errors come in block order whatever the number of threads.
template <class Result, class NextJob, class Consume>
void RunInOrder(unsigned threads, NextJob&& nextJob, Consume&& consume) {
    BlockPipeline<Result> pipeline(ResolveThreadCount(threads));
    std::exception_ptr feedError;
    bool more = true;
    for (;;) {
        while (more && !pipeline.Full()) {
            try {
                std::optional<typename BlockPipeline<Result>::Job> job = nextJob();
                if (job)
                    pipeline.Submit(std::move(*job));
                else
                    more = false;
            } catch (...) {
                feedError = std::current_exception();
                more = false;
            }
        }
        if (pipeline.Empty())
            break;
        consume(pipeline.TakeOldest());
    }
    if (feedError)
        std::rethrow_exception(feedError);
}

} // namespace mdrv
