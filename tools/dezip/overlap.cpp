// The overlap check. Why two spans may be merged when the gap between them is shorter than
// a local header: every span is at least that long, so a later span that reaches into such
// a gap also reaches into one of the two spans around it, and the verdict is the same with
// the gap counted as taken. Writers leave between two spans only the local extra field and
// a data descriptor, most often less than that; so even out of order, an archive's kept
// spans merge into a few.
#include "overlap.h"

#include <iterator>
#include <limits>
#include <utility>

#include "ZipRead/ZipRead.h"
#include "packdefs/records.h"

namespace dezip {

namespace {

// The shortest span: a local header with an empty name and no data.
constexpr std::uint64_t ShortestSpan = packdefs::LocalHeader::Size;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<Span> EntrySpan(const packdefs::TArchiveSearchRec& entry) {
    if (entry.HeaderOffset < 0) return std::nullopt;
    const auto start = static_cast<std::uint64_t>(entry.HeaderOffset);
    // A packed size past 2^63 (read as negative) reaches past any file.
    const std::uint64_t packed = entry.PackedSize < 0 ? std::numeric_limits<std::uint64_t>::max()
                                                      : static_cast<std::uint64_t>(entry.PackedSize);
    return Span{start, SaturatingAdd(start + ShortestSpan, packed)};
}

OverlapCheck::OverlapCheck(std::uint64_t directoryStart, Replay replay)
    : directoryStart_(directoryStart), replay_(std::move(replay)) {}

Overlap OverlapCheck::Take(const std::optional<Span>& span) {
    const std::uint64_t before = taken_++;
    if (!span) return Overlap::None;
    if (inOrder_) {
        if (span->start >= end_) {  // behind every span kept
            if (span->end > directoryStart_) return Overlap::Directory;
            end_ = span->end;
            return Overlap::None;
        }
        // Out of order, or an overlap: only the spans themselves can tell.
        inOrder_ = false;
        KeepSpansTakenBefore(before);
    }
    return Judge(*span);
}

void OverlapCheck::KeepSpansTakenBefore(std::uint64_t count) {
    // The entries before were in data order: each one was kept, save those that ran into
    // the directory, exactly as they are judged here again.
    replay_(count, [this](const std::optional<Span>& span) {
        if (span && span->end <= directoryStart_) Keep(*span);
    });
}

Overlap OverlapCheck::Judge(const Span& span) {
    const auto next = kept_.upper_bound(span.start);
    if (next != kept_.begin() && std::prev(next)->second > span.start) return Overlap::Entry;
    if (next != kept_.end() && next->first < span.end) return Overlap::Entry;
    if (span.end > directoryStart_) return Overlap::Directory;
    Keep(span);
    return Overlap::None;
}

// Adds a span that overlaps none kept, merged with its neighbours where no span fits between.
void OverlapCheck::Keep(Span span) {
    auto next = kept_.upper_bound(span.start);
    if (next != kept_.begin()) {
        const auto previous = std::prev(next);
        if (span.start - previous->second < ShortestSpan) {
            span.start = previous->first;
            kept_.erase(previous);
        }
    }
    if (next != kept_.end() && next->first - span.end < ShortestSpan) {
        span.end = next->second;
        next = kept_.erase(next);
    }
    kept_.emplace_hint(next, span.start, span.end);
}

OverlapCheck::Replay DirectoryReplay(const std::string& archive) {
    return [archive](std::uint64_t count, const std::function<void(const std::optional<Span>&)>& take) {
        packdefs::TArchiveSearchRec search{};
        std::int32_t result = ZipRead::ArchiveFindFirst(archive.c_str(), search);
        for (std::uint64_t i = 0; i < count && result == ZipRead::FindOk; ++i) {
            take(EntrySpan(search));
            result = ZipRead::ArchiveFindNext(search);
        }
        ZipRead::ArchiveFindClose(search);
    };
}

}  // namespace dezip
