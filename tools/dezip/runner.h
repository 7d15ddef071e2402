// Runs the entries of a test or an extraction, on the calling thread or on several
// workers, and prints one line per entry in directory order.
//
// With one worker everything happens on the calling thread with the process's engine, as
// the installer works. With more, each worker thread has an engine of its own, its own
// open archive (an ArchiveHold) and its own progress receiver, and takes the entries in
// batches, so that small entries cost little handing over; the calling thread walks the
// directory, decides what needs no engine (names skipped, folders, existing files), hands
// out the rest and prints the lines of the batches as they come back, oldest first. Ctrl-C
// makes every running engine abort at its next report (its partial file is removed), and
// no entry is started after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "directory.h"
#include "platform/platform.h"
#include "unzip/unzip.h"

namespace dezip {

// What became of an entry: the word of its line and whether it counts as ok.
struct Outcome {
    const char* word = nullptr;
    bool ok = false;
};

// One entry's work for an engine: the entry and, for an extraction, its output.
struct Job {
    Entry entry;
    std::string outName;            // empty when testing
    std::uint32_t permissions = 0;  // Unix permission bits to give the output, 0 for none
    Outcome decided;                // set when the calling thread decided it without an engine
};

// What a worker does with a job: given the job, the engine and the receiver to use.
using JobWork = std::function<Outcome(const Job&, unzip::EngineState&, platform::WindowHandle)>;

class EntryRunner {
  public:
    EntryRunner(const std::string& archive, unsigned workers, JobWork work);
    ~EntryRunner();
    EntryRunner(const EntryRunner&) = delete;
    EntryRunner& operator=(const EntryRunner&) = delete;

    // Runs the job (now or on a worker) and prints its line in turn.
    void Add(Job job);
    // Waits until every job handed in has run and its line is printed.
    void Drain();
    // True when no entry failed so far.
    bool AllOk() const;
    // How many of the jobs handed in so far are over: their lines printed, in the order the
    // jobs came, or never run (Ctrl-C). The job handed in as the n-th (from 0) is over once
    // this exceeds n.
    std::uint64_t Finished() const;
    // The process's engine, for the calling thread's own entries (links).
    unzip::EngineState& OwnEngine();
    platform::WindowHandle OwnReceiver() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

unsigned ProcessorCount();

}  // namespace dezip
