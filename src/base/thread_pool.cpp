/*
 * Runs numbered tasks and single pieces of work on a fixed set of worker threads, with the calling
 * thread helping. Run publishes a job under mutex_, and its caller and the workers take indices
 * from next_ in Drain until none is left. Start queues a shared TPoolTaskState instead, which a
 * worker or the handle's Wait claims, whichever comes first. Wait and Run rethrow on their calling
 * thread what the work threw.
 */
#include "base/thread_pool.h"

// Shared by the handle and, when queued, the pool. Stage moves only from Waiting to Running to
// Finished, or from Waiting to Dropped, under Mutex.
struct TPoolTaskState {
    enum class TStage {
        Waiting,
        Running,
        Finished,
        Dropped
    };

    std::function<void()> Work;
    std::mutex Mutex;
    std::condition_variable Changed;
    TStage Stage = TStage::Waiting;
    std::exception_ptr Error;
};

namespace {

// Takes work not yet begun for the calling thread.
bool Claim(TPoolTaskState& state)
{
    std::lock_guard lock(state.Mutex);
    if (state.Stage != TPoolTaskState::TStage::Waiting)
        return false;
    state.Stage = TPoolTaskState::TStage::Running;
    return true;
}

void RunClaimed(TPoolTaskState& state)
{
    std::exception_ptr error;
    try {
        state.Work();
    } catch (...) {
        error = std::current_exception();
    }
    std::function<void()> done = std::move(state.Work); // what the work holds goes before Wait returns
    done = nullptr;
    {
        // Error and Finished are set under one lock, so a thread that has seen Finished can read
        // Error without locking.
        std::lock_guard lock(state.Mutex);
        state.Error = error;
        state.Stage = TPoolTaskState::TStage::Finished;
    }
    state.Changed.notify_all();
}

void AwaitFinished(TPoolTaskState& state)
{
    std::unique_lock lock(state.Mutex);
    state.Changed.wait(lock, [&] { return state.Stage == TPoolTaskState::TStage::Finished; });
}

} // namespace

TPoolTask& TPoolTask::operator=(TPoolTask&& other) noexcept
{
    if (this != &other) {
        Abandon();
        state_ = std::move(other.state_);
    }
    return *this;
}

TPoolTask::~TPoolTask() { Abandon(); }

void TPoolTask::Abandon() noexcept
{
    if (!state_)
        return;
    std::shared_ptr<TPoolTaskState> state = std::move(state_);
    {
        std::lock_guard lock(state->Mutex);
        if (state->Stage == TPoolTaskState::TStage::Waiting) {
            // This makes a later Claim fail, so a worker that still finds the state in the queue
            // skips it.
            state->Stage = TPoolTaskState::TStage::Dropped;
            state->Work = nullptr;
            return;
        }
    }
    AwaitFinished(*state);
}

void TPoolTask::Wait()
{
    if (!state_)
        return;
    std::shared_ptr<TPoolTaskState> state = std::move(state_);
    if (Claim(*state))
        RunClaimed(*state);
    else
        AwaitFinished(*state);
    if (state->Error)
        std::rethrow_exception(state->Error);
}

TPoolTask TParallel::Start(std::function<void()> work) const
{
    if (pool_)
        return pool_->Start(std::move(work));
    auto state = std::make_shared<TPoolTaskState>();
    state->Work = std::move(work);
    return TPoolTask(std::move(state));
}

TPoolTask TThreadPool::Start(std::function<void()> work)
{
    auto state = std::make_shared<TPoolTaskState>();
    state->Work = std::move(work);
    // Without workers nothing would empty the queue, so the state stays with the handle alone and
    // Wait runs it.
    if (!workers_.empty()) {
        {
            std::lock_guard lock(mutex_);
            started_.push_back(state);
        }
        wake_.notify_all();
    }
    return TPoolTask(std::move(state));
}

TThreadPool::TThreadPool(int threads)
{
    const int total = threads <= 0 ? CoreCount() : threads;
    workers_.reserve(std::size_t(total - 1));
    for (int i = 1; i < total; ++i)
        workers_.emplace_back([this](std::stop_token stop) { WorkerLoop(stop); });
}

TThreadPool::~TThreadPool()
{
    for (std::jthread& worker : workers_)
        worker.request_stop();
    wake_.notify_all();
    // workers_ is declared before mutex_ and the queue, so without this it would be destroyed
    // after them, with threads still using them.
    workers_.clear(); // joins
}

int TThreadPool::CoreCount() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void TThreadPool::Drain()
{
    std::unique_lock lock(mutex_);
    while (next_ < count_) {
        const int i = next_++;
        ++running_;
        const std::function<void(int)>* task = task_;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*task)(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        --running_;
        // With count_ 10 and next_ 4, a failure sets next_ to 10: tasks 4 to 9 never start, while
        // those already running finish.
        if (error && !error_) {
            error_ = error;
            next_ = count_; // skip what has not started
        }
    }
    if (running_ == 0)
        done_.notify_all();
}

void TThreadPool::WorkerLoop(std::stop_token stop)
{
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A stop request ends the wait with the predicate's value, so a worker leaves only
            // once the queue is empty and no job has tasks for it.
            if (!wake_.wait(lock, stop, [&] { return !started_.empty() || (job_ != seen && next_ < count_); }))
                return;
            if (!started_.empty()) {
                std::shared_ptr<TPoolTaskState> state = std::move(started_.front());
                started_.pop_front();
                lock.unlock();
                // Work its handle has run or dropped meanwhile is skipped.
                if (Claim(*state))
                    RunClaimed(*state);
                continue;
            }
            seen = job_;
        }
        Drain();
    }
}

void TThreadPool::Run(int count, const std::function<void(int)>& task)
{
    if (count <= 0)
        return;
    bool idle = false;
    // The exchange fails while another Run holds busy_, which sends a nested call down this serial
    // path.
    if (workers_.empty() || count == 1 || !busy_.compare_exchange_strong(idle, true)) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        running_ = 0;
        error_ = nullptr;
        ++job_;
    }
    wake_.notify_all();
    Drain();
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        // Waiting for running_ as well keeps the caller's task, which task_ only points to, alive
        // until no thread uses it.
        done_.wait(lock, [&] { return next_ >= count_ && running_ == 0; });
        task_ = nullptr;
        count_ = 0;
        next_ = 0;
        error = error_;
        error_ = nullptr;
    }
    // Released after the job's fields are reset, since the next Run overwrites them, and before
    // the rethrow, which would otherwise leave the pool busy for good.
    busy_.store(false);
    if (error)
        std::rethrow_exception(error);
}
