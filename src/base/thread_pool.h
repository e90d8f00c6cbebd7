#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The process's worker threads and the one way the passes use them: a numbered set of tasks run
// by the workers and the calling thread together, the call returning when every task is done.
// Each task writes data that no other task of the set touches (a band of rows, a range of faces),
// so the result is the same bits whatever the number of threads.

struct TPoolTaskState;

// A piece of work started to run beside the caller's own (TParallel::Start), such as decoding a
// picture while a depth map is built. Wait() returns once the work is done, doing it on the
// waiting thread when no worker has taken it yet (always so without workers), and rethrows what
// it threw. A handle dropped without Wait() lets work already begun finish and drops work not
// yet begun, so nothing it writes outlives the handle. An empty handle has nothing to wait for.
class TPoolTask {
public:
    TPoolTask() = default;
    explicit TPoolTask(std::shared_ptr<TPoolTaskState> state) : state_(std::move(state)) {}
    TPoolTask(TPoolTask&&) noexcept = default;
    TPoolTask& operator=(TPoolTask&& other) noexcept;
    ~TPoolTask();

    void Wait();
    // Whether there is work to wait for: false once Wait() has returned or thrown.
    bool Pending() const { return state_ != nullptr; }

private:
    // Drops work not begun and waits for work begun, dropping any exception.
    void Abandon() noexcept;

    std::shared_ptr<TPoolTaskState> state_;
};

class TThreadPool {
public:
    // threads workers in all, the calling thread counted: 0 means one per core, 1 none besides the
    // caller (every task then runs on the calling thread, in order).
    explicit TThreadPool(int threads = 1);
    ~TThreadPool();
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    // The number of threads that run tasks, the caller included: at least 1.
    int Threads() const { return int(workers_.size()) + 1; }

    // Runs task(i) for i = 0 .. count - 1 and returns when all have finished. A call made while
    // another is running (from a task, or from a second thread) runs its tasks on the calling
    // thread in order, so nesting never waits on itself. The first exception a task throws is
    // rethrown here once every task has stopped; tasks not yet started are skipped then.
    void Run(int count, const std::function<void(int)>& task);

    // Hands work to the first worker free, ahead of the tasks of Run, and returns at once. The
    // work runs outside any Run: should it call Run while another thread's Run is going, its
    // tasks run in order on its own thread, and the other way round.
    TPoolTask Start(std::function<void()> work);

    // The number of cores, at least 1.
    static int CoreCount();

private:
    void WorkerLoop(std::stop_token stop);
    // Takes and runs tasks of the current job until none is left.
    void Drain();

    std::vector<std::jthread> workers_;
    std::atomic<bool> busy_{false}; // set by the caller of Run for the whole call

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int running_ = 0;  // tasks taken and not finished
    unsigned job_ = 0; // increases with every job, so a worker joins each job once
    std::exception_ptr error_;
    std::deque<std::shared_ptr<TPoolTaskState>> started_; // Start's work no worker has taken
};

// How a pass spreads its work: over a pool, or (default) on the calling thread alone. A small
// value handed to the passes; it does not own the pool.
class TParallel {
public:
    TParallel() = default;
    explicit TParallel(TThreadPool& pool) : pool_(&pool) {}

    int Threads() const { return pool_ ? pool_->Threads() : 1; }

    // task(i) for i = 0 .. count - 1, spread over the threads.
    template <class Task> void For(int count, Task&& task) const
    {
        if (count <= 0)
            return;
        if (!pool_ || pool_->Threads() == 1 || count == 1) {
            for (int i = 0; i < count; ++i)
                task(i);
            return;
        }
        const std::function<void(int)> call = [&task](int i) { task(i); };
        pool_->Run(count, call);
    }

    // work beside the caller's own, on a worker of the pool (TThreadPool::Start); without a pool
    // it waits for the handle's Wait() and runs there.
    TPoolTask Start(std::function<void()> work) const;

    // body(first, last) over rows first .. last - 1 in contiguous bands that together cover
    // 0 .. rows - 1, each band at least minRows rows (bar the last).
    template <class Body> void Rows(int rows, Body&& body, int minRows = 16) const
    {
        if (rows <= 0)
            return;
        // A few bands per thread even out bands that cost more than others.
        const int wanted = Threads() == 1 ? 1 : 4 * Threads();
        const int bands = std::max(1, std::min(wanted, rows / std::max(minRows, 1)));
        For(bands, [&](int b) {
            const int first = int(std::int64_t(rows) * b / bands);
            const int last = int(std::int64_t(rows) * (b + 1) / bands);
            body(first, last);
        });
    }

private:
    TThreadPool* pool_ = nullptr;
};

// The rows a worker owns in a pass over faces: every Count-th strip of Height rows, starting with
// strip Index. Strips interleave so that any cluster of faces spreads over all workers.
struct TRowStrips {
    int Index = 0;
    int Count = 1;
    int Height = 8;

    bool Owns(int y) const { return Count == 1 || (y / Height) % Count == Index; }
    // The first row at or after y that this worker owns.
    int NextOwned(int y) const
    {
        if (Count == 1)
            return y;
        const int strip = y / Height;
        const int offset = ((Index - strip % Count) + Count) % Count;
        return offset == 0 ? y : (strip + offset) * Height;
    }
};
