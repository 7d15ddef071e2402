// Whether an entry's bytes in the archive lie where those of an entry before it do, or in
// the directory: the mark of an overlap bomb, whose entries share their compressed data (or
// one entry's data holds the next ones whole), so that a small archive gives out its bytes
// many times over. An entry refused here leaves the bytes it claims to the entry that had
// them first: every byte of the archive then feeds at most one entry.
//
// What an entry claims is known from its directory record alone, without its local header:
// the local header's fixed part and the compressed data, never more than the entry really
// takes (its name, its local extra field and a data descriptor only add to it; the name is
// not counted, as the local header's may be shorter than the directory's).
//
// Archives keep their directory in data order almost always; while they do, the check holds
// one number. At the first entry that starts before the end of the one before it, the
// directory is walked again up to that entry and the spans taken so far are kept, merged
// wherever no span could fit between two of them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "packdefs/packdefs.h"

namespace dezip {

enum class Overlap {
    None,       // the entry's bytes are its own
    Entry,      // they overlap those of an entry before it in the directory (not refused)
    Directory,  // they overlap no such entry's, but run into the directory (or past it)
};

// The bytes an entry claims: [start, end) in the archive file.
struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The span of the entry the search record holds; nothing when its local header has no place
// (the engine refuses such an entry on its own).
std::optional<Span> EntrySpan(const packdefs::TArchiveSearchRec& entry);

class OverlapCheck {
  public:
    // Hands `take` the span of each of the first `count` entries of the directory, in order.
    using Replay =
        std::function<void(std::uint64_t count, const std::function<void(const std::optional<Span>&)>& take)>;

    // `directoryStart`: where the directory begins in the file; `replay`: walks it again.
    OverlapCheck(std::uint64_t directoryStart, Replay replay);

    // The verdict on the next entry of the directory; an entry not refused keeps its bytes.
    Overlap Take(const std::optional<Span>& span);

    // Spans kept once the directory was found out of data order (0 while it is in order).
    std::size_t KeptSpans() const { return kept_.size(); }

  private:
    Overlap Judge(const Span& span);  // against the kept spans; keeps it when refused nothing
    void Keep(Span span);
    void KeepSpansTakenBefore(std::uint64_t count);

    std::uint64_t directoryStart_;
    Replay replay_;
    std::uint64_t taken_ = 0;  // entries judged so far
    bool inOrder_ = true;
    std::uint64_t end_ = 0;                     // in order: where the last span kept ends
    std::map<std::uint64_t, std::uint64_t> kept_;  // out of order: start -> end, apart and merged
};

// The replay of the archive's directory, by a search of its own.
OverlapCheck::Replay DirectoryReplay(const std::string& archive);

}  // namespace dezip
