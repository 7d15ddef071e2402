// The overlap check against the plain rule, pair by pair: an entry is refused when its span
// overlaps the span of an earlier entry that was not refused, or reaches into the directory.
// Directories are generated in data order, shuffled, and with shared headers and spans that
// hold others, as overlap bombs lay them out.
#include "overlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "packdefs/packdefs.h"

namespace {

using dezip::Overlap;
using dezip::OverlapCheck;
using dezip::Span;

using Directory = std::vector<std::optional<Span>>;

// The verdicts of the rule itself.
std::vector<Overlap> PlainVerdicts(const Directory& directory, std::uint64_t directoryStart) {
    std::vector<Span> kept;
    std::vector<Overlap> verdicts;
    for (const std::optional<Span>& span : directory) {
        Overlap verdict = Overlap::None;
        if (span) {
            for (const Span& k : kept)
                if (span->start < k.end && k.start < span->end) verdict = Overlap::Entry;
            if (verdict == Overlap::None && span->end > directoryStart) verdict = Overlap::Directory;
            if (verdict == Overlap::None) kept.push_back(*span);
        }
        verdicts.push_back(verdict);
    }
    return verdicts;
}

struct Checked {
    std::vector<Overlap> verdicts;
    std::size_t replays = 0;
    std::size_t keptSpans = 0;
};

Checked CheckedVerdicts(const Directory& directory, std::uint64_t directoryStart) {
    Checked checked;
    OverlapCheck check(directoryStart, [&](std::uint64_t count, const auto& take) {
        ++checked.replays;
        for (std::uint64_t i = 0; i < count && i < directory.size(); ++i) take(directory[i]);
    });
    for (const std::optional<Span>& span : directory) checked.verdicts.push_back(check.Take(span));
    checked.keptSpans = check.KeptSpans();
    return checked;
}

// An archive's entries as writers lay them out: each right behind the one before, with a
// gap of a local extra field or a data descriptor now and then. Gives the directory start.
std::uint64_t LayOut(std::mt19937& random, std::size_t count, Directory& directory) {
    std::uint64_t at = std::uniform_int_distribution<std::uint64_t>(0, 100)(random);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t length = 30 + std::uniform_int_distribution<std::uint64_t>(0, 200)(random);
        directory.push_back(Span{at, at + length});
        const int gapKind = std::uniform_int_distribution<int>(0, 3)(random);
        at += length + (gapKind == 0 ? 0 : gapKind == 1 ? 16 : gapKind == 2 ? 28 : 36 + random() % 100);
    }
    return at + std::uniform_int_distribution<std::uint64_t>(0, 2)(random);
}

// Bombs and damage, at random places: a shared header, a span that holds later ones, one
// that reaches into the directory, an entry without a place.
void Spoil(std::mt19937& random, Directory& directory, std::uint64_t directoryStart) {
    const std::size_t spoils = std::uniform_int_distribution<std::size_t>(0, 3)(random);
    for (std::size_t s = 0; s < spoils && !directory.empty(); ++s) {
        const std::size_t i = random() % directory.size();
        const std::size_t j = random() % directory.size();
        if (!directory[i] || !directory[j]) continue;
        switch (random() % 5) {
            case 0:  // a shared local header
                directory.insert(directory.begin() + static_cast<std::ptrdiff_t>(j), directory[i]);
                break;
            case 1:  // data that holds the entries behind it
                directory[i]->end = std::max(directory[i]->end, directory[j]->end);
                break;
            case 2:  // a span starting inside another
                directory[i]->start = (directory[j]->start + directory[j]->end) / 2;
                directory[i]->end = std::max(directory[i]->end, directory[i]->start + 30);
                break;
            case 3:
                directory[i]->end = directoryStart + 1 + random() % 50;
                break;
            default:
                directory[i].reset();
        }
    }
}

TEST(OverlapCheckTest, GivesThePlainRulesVerdictsOnGeneratedDirectories) {
    std::mt19937 random(20261217);
    std::size_t outOfOrder = 0;
    for (int round = 0; round < 4000; ++round) {
        Directory directory;
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        const std::uint64_t directoryStart = LayOut(random, count, directory);
        const int order = round % 4;
        if (order == 1) std::shuffle(directory.begin(), directory.end(), random);
        if (order == 2 && directory.size() > 2) {  // one entry moved: an archive updated in place
            const std::size_t from = random() % directory.size();
            const std::optional<Span> moved = directory[from];
            directory.erase(directory.begin() + static_cast<std::ptrdiff_t>(from));
            directory.insert(directory.begin() + static_cast<std::ptrdiff_t>(random() % directory.size()), moved);
        }
        if (order == 3 || round % 3 == 0) Spoil(random, directory, directoryStart);
        const Checked checked = CheckedVerdicts(directory, directoryStart);
        ASSERT_EQ(checked.verdicts, PlainVerdicts(directory, directoryStart)) << "round " << round;
        ASSERT_LE(checked.replays, 1u);
        outOfOrder += checked.replays;
    }
    EXPECT_GT(outOfOrder, 1000u) << "the generator must reach the fallback often";
}

TEST(OverlapCheckTest, KeepsNothingWhileTheDirectoryIsInDataOrder) {
    std::mt19937 random(7);
    Directory directory;
    const std::uint64_t directoryStart = LayOut(random, 100000, directory);
    const Checked checked = CheckedVerdicts(directory, directoryStart);
    EXPECT_EQ(checked.replays, 0u);
    EXPECT_EQ(checked.keptSpans, 0u);
    EXPECT_EQ(std::count(checked.verdicts.begin(), checked.verdicts.end(), Overlap::None), 100000);
}

TEST(OverlapCheckTest, OutOfOrderSpansMergeWhereNoSpanFitsBetween) {
    // Gaps of 0, 16 and 28 bytes (a descriptor, Info-ZIP's local extra fields): all merge;
    // a gap of 30 bytes could hold an entry and stays.
    Directory directory = {Span{100, 200}, Span{200, 300}, Span{316, 400}, Span{428, 500}, Span{530, 600}};
    std::reverse(directory.begin(), directory.end());
    const Checked checked = CheckedVerdicts(directory, 600);
    EXPECT_EQ(checked.verdicts, std::vector<Overlap>(5, Overlap::None));
    EXPECT_EQ(checked.keptSpans, 2u);
}

TEST(OverlapCheckTest, TheSharedHeaderBombKeepsOnlyItsFirstEntry) {
    const Directory directory(250, Span{0, 30 + 5 + 17000});
    const Checked checked = CheckedVerdicts(directory, 17387);
    EXPECT_EQ(checked.verdicts[0], Overlap::None);
    EXPECT_EQ(std::count(checked.verdicts.begin(), checked.verdicts.end(), Overlap::Entry), 249);
    EXPECT_EQ(checked.keptSpans, 1u);
}

TEST(EntrySpanTest, CoversTheLocalHeaderAndTheData) {
    packdefs::TArchiveSearchRec entry{};
    entry.HeaderOffset = 1000;
    entry.RawNameLength = 7;
    entry.PackedSize = 500;
    const std::optional<Span> span = dezip::EntrySpan(entry);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->start, 1000u);
    EXPECT_EQ(span->end, 1000u + 30 + 500) << "the local name may be shorter than the directory's";
    entry.PackedSize = -1;  // a ZIP64 size past 2^63
    EXPECT_EQ(dezip::EntrySpan(entry)->end, UINT64_MAX);
    entry.HeaderOffset = -1;  // no local header could be placed
    EXPECT_FALSE(dezip::EntrySpan(entry));
}

}  // namespace
