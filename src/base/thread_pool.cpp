#include "base/thread_pool.h"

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
            if (!wake_.wait(lock, stop, [&] { return job_ != seen && next_ < count_; }))
                return;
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
        done_.wait(lock, [&] { return next_ >= count_ && running_ == 0; });
        task_ = nullptr;
        count_ = 0;
        next_ = 0;
        error = error_;
        error_ = nullptr;
    }
    busy_.store(false);
    if (error)
        std::rethrow_exception(error);
}
