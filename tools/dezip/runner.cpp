#include "runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "console.h"
#include "paths.h"

namespace dezip {

namespace {

// A batch closes at this many entries or this many packed bytes, whichever comes first:
// enough to make handing it over cheap, small enough to share large entries out.
constexpr std::size_t BatchEntries = 512;
constexpr std::uint64_t BatchPackedBytes = 1 << 20;
constexpr std::size_t BatchesPerWorker = 3;          // in flight at most, per worker
constexpr std::chrono::milliseconds BarRedraw{100};  // how often the bar follows the workers

// A progress receiver on the calling thread: draws the bar, or answers with an abort once
// Ctrl-C was pressed.
platform::WindowHandle MakeReceiver(ProgressBar* bar) {
    return platform::CreateReceiver([bar](std::int16_t, std::uint16_t* cell) {
        if (Interrupted())
            *cell = unzip::AbortAnswer;
        else if (bar != nullptr)
            bar->Show(*cell);
    });
}

// An entry's packed size as a batch counts it. The directory may declare any 64-bit size
// (read as a negative one from 2^63 on); only whether the batch is full matters, so each
// entry counts for at most a full batch, and the sum cannot overflow.
std::uint64_t CountedPackedBytes(const Entry& entry) {
    return std::min(static_cast<std::uint64_t>(entry.packedSize), BatchPackedBytes);
}

}  // namespace

unsigned ProcessorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

class EntryRunner::Impl {
  public:
    Impl(const std::string& archive, unsigned workers, JobWork work)
        : archive_(archive),
          work_(std::move(work)),
          bar_(StderrIsTerminal()),
          flushEachLine_(StdoutIsTerminal()),
          hold_(unzip::ProcessEngine(), archive.c_str()),
          receiver_(MakeReceiver(workers > 1 ? nullptr : &bar_)) {
        for (unsigned i = 0; workers > 1 && i < workers; ++i) threads_.emplace_back([this] { Work(); });
        maxInFlight_ = BatchesPerWorker * std::max(workers, 1u);
    }

    ~Impl() {
        Drain();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        platform::DestroyReceiver(receiver_);
    }

    void Add(Job job) {
        if (Interrupted()) {
            ++finished_;  // never run
            return;
        }
        if (threads_.empty()) {
            Outcome outcome = job.decided;
            if (outcome.word == nullptr) {
                if (bar_.Visible()) bar_.Start(DisplayName(job.entry.name));
                outcome = work_(job, unzip::ProcessEngine(), receiver_);
                bar_.Clear();
            }
            Print(outcome, job.entry.name);
            ++finished_;
            return;
        }
        if (!filling_) filling_ = std::make_shared<Batch>();
        if (job.decided.word == nullptr) filling_->packed += CountedPackedBytes(job.entry);
        filling_->jobs.push_back(std::move(job));
        if (filling_->jobs.size() >= BatchEntries || filling_->packed >= BatchPackedBytes) Submit();
    }

    void Drain() {
        if (filling_) Submit();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!inFlight_.empty()) PrintOldest(lock);
    }

    bool AllOk() const { return allOk_; }
    std::uint64_t Finished() const { return finished_; }
    platform::WindowHandle Receiver() const { return receiver_; }

  private:
    struct Batch {
        std::vector<Job> jobs;
        std::vector<Outcome> outcomes;  // a word of nullptr: not run (Ctrl-C came first)
        std::uint64_t packed = 0;  // never more than twice BatchPackedBytes
        bool done = false;
        std::atomic<std::size_t> running{0};  // the job a worker is on, for the bar
        std::atomic<unsigned> percent{0};     // and its last report
    };
    using BatchPtr = std::shared_ptr<Batch>;

    void Submit() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (inFlight_.size() >= maxInFlight_) PrintOldest(lock);
        inFlight_.push_back(filling_);
        waiting_.push_back(filling_);
        filling_.reset();
        lock.unlock();
        workAvailable_.notify_one();
    }

    // Waits for the oldest batch and prints its lines (the lock is let go meanwhile). The
    // bar follows the entry that the oldest batch's worker is on.
    void PrintOldest(std::unique_lock<std::mutex>& lock) {
        const BatchPtr oldest = inFlight_.front();
        while (!oldest->done) {
            batchDone_.wait_for(lock, BarRedraw);
            if (oldest->done || oldest->outcomes.empty()) continue;  // not taken by a worker yet
            const std::size_t running = std::min(oldest->running.load(), oldest->jobs.size() - 1);
            bar_.Start(DisplayName(oldest->jobs[running].entry.name));
            bar_.Show(oldest->percent.load());
        }
        inFlight_.pop_front();
        lock.unlock();
        for (std::size_t i = 0; i < oldest->jobs.size(); ++i)
            if (oldest->outcomes[i].word != nullptr) Print(oldest->outcomes[i], oldest->jobs[i].entry.name);
        finished_ += oldest->jobs.size();
        lock.lock();
    }

    void Print(const Outcome& outcome, const std::string& name) {
        bar_.Clear();
        line_ = outcome.word;
        line_ += "  ";
        AppendDisplayName(line_, name);
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), stdout);
        if (flushEachLine_) std::fflush(stdout);
        allOk_ = allOk_ && outcome.ok;
    }

    void Work() {
        const unzip::EnginePtr engine = unzip::NewEngine();
        const unzip::ArchiveHold hold(*engine, archive_.c_str());
        std::atomic<Batch*> current{nullptr};
        const platform::WindowHandle receiver =
            platform::CreateReceiver([&current](std::int16_t, std::uint16_t* cell) {
                if (Interrupted())
                    *cell = unzip::AbortAnswer;
                else if (Batch* batch = current.load(std::memory_order_relaxed))
                    batch->percent.store(*cell, std::memory_order_relaxed);
            });
        for (;;) {
            BatchPtr batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                workAvailable_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (waiting_.empty()) break;
                batch = waiting_.front();
                waiting_.pop_front();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);  // the bar reads the batch under it
                batch->outcomes.resize(batch->jobs.size());
            }
            current.store(batch.get(), std::memory_order_relaxed);
            for (std::size_t i = 0; i < batch->jobs.size(); ++i) {
                const Job& job = batch->jobs[i];
                // For the bar alone, which may show a moment late: no ordering needed.
                batch->running.store(i, std::memory_order_relaxed);
                batch->percent.store(0, std::memory_order_relaxed);
                if (job.decided.word != nullptr)
                    batch->outcomes[i] = job.decided;
                else if (!Interrupted())
                    batch->outcomes[i] = work_(job, *engine, receiver);
            }
            current.store(nullptr, std::memory_order_relaxed);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                batch->done = true;
            }
            batchDone_.notify_all();
        }
        platform::DestroyReceiver(receiver);
    }

    const std::string archive_;
    const JobWork work_;
    ProgressBar bar_;
    const bool flushEachLine_;
    const unzip::ArchiveHold hold_;  // the calling thread's engine reads through one open archive
    const platform::WindowHandle receiver_;
    bool allOk_ = true;
    std::string line_;  // the line being printed, its memory kept from one line to the next
    std::uint64_t finished_ = 0;  // jobs handed in whose lines are printed (or that never ran)

    std::vector<std::thread> threads_;
    std::size_t maxInFlight_ = 1;
    BatchPtr filling_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable batchDone_;
    std::deque<BatchPtr> inFlight_;  // handed out and not printed yet, oldest first
    std::deque<BatchPtr> waiting_;   // handed out and not taken by a worker yet
    bool stopping_ = false;
};

EntryRunner::EntryRunner(const std::string& archive, unsigned workers, JobWork work)
    : impl_(std::make_unique<Impl>(archive, workers, std::move(work))) {}

EntryRunner::~EntryRunner() = default;

void EntryRunner::Add(Job job) {
    impl_->Add(std::move(job));
}
void EntryRunner::Drain() {
    impl_->Drain();
}
bool EntryRunner::AllOk() const {
    return impl_->AllOk();
}
std::uint64_t EntryRunner::Finished() const {
    return impl_->Finished();
}
unzip::EngineState& EntryRunner::OwnEngine() {
    return unzip::ProcessEngine();
}
platform::WindowHandle EntryRunner::OwnReceiver() const {
    return impl_->Receiver();
}

}  // namespace dezip
