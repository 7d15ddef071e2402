// The file holds one record per folder, little-endian: the path's length (4 bytes), the
// path, the DOS date and time (4), whether an exact time follows (1), its seconds (8) and
// nanoseconds (4), the permissions (4). It is read once per depth that it holds, deepest
// first; folders rarely lie more than a few dozen deep.
#include "deferred.h"

#include <algorithm>

namespace dezip {

namespace {

constexpr char Separator = '\\';
constexpr std::size_t FlushAt = 1 << 16;        // bytes of records gathered before a write
constexpr std::uint32_t ReadChunk = 1 << 16;    // bytes read at a time
// Everything in a record but the path: 25 bytes, so a folder with a 10-byte path takes 35. The sum
// has to change together with the fields that Spill() writes and Next() reads.
constexpr std::size_t FixedRecordBytes = 4 + 4 + 1 + 8 + 4 + 4;
constexpr std::uint32_t LongestPath = 1 << 16;  // no path of a folder is longer

// Counts separators: "a" is at depth 0, "a\b\c" at depth 2.
std::size_t DepthOf(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), Separator));
}

// Lowest byte first, whatever the machine's own order: 0x0102 in 4 bytes is appended as 02 01 00
// 00.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The reverse of Put(). It checks no bounds, so the caller first makes sure through Have() that
// the bytes are there.
std::uint64_t Take(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

// Reads the file from its start, record by record.
class RecordReader {
  public:
    explicit RecordReader(platform::FileHandle file) : file_(file) { ok_ = platform::Seek(file, 0) == platform::IoOk; }

    // False at the end of the file and also on a cut-off record or an impossible length; `folder`
    // is then left as it was.
    bool Next(DeferredFolder& folder) {
        if (!Have(4)) return false;
        const auto length = static_cast<std::uint32_t>(Take(Here(), 4));
        if (length > LongestPath || !Have(4 + length + FixedRecordBytes - 4)) return false;
        // Taken only after the last Have() for this record, which may move the buffer's contents
        // and leave older pointers stale.
        const std::uint8_t* at = Here() + 4;
        folder.path.assign(reinterpret_cast<const char*>(at), length);
        at += length;
        folder.dateTime = static_cast<std::uint32_t>(Take(at, 4));
        // Offsets from the end of the path: date and time at 0, the flag at 4, seconds at 5,
        // nanoseconds at 13, permissions at 17, ending at 21.
        const bool exact = at[4] != 0;
        const platform::UtcTime time{static_cast<std::int64_t>(Take(at + 5, 8)),
                                     static_cast<std::uint32_t>(Take(at + 13, 4))};
        folder.exactTime = exact ? std::optional<platform::UtcTime>(time) : std::nullopt;
        folder.permissions = static_cast<std::uint32_t>(Take(at + 17, 4));
        used_ += length + FixedRecordBytes;
        return true;
    }

  private:
    const std::uint8_t* Here() const { return buffer_.data() + used_; }

    // Whether `count` bytes from the current record on are in the buffer, reading more.
    bool Have(std::size_t count) {
        // A read may bring less than asked, hence the loop. Used bytes are dropped first, so the
        // buffer grows only by what the current record needs plus a chunk.
        while (ok_ && buffer_.size() - used_ < count) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
            used_ = 0;
            const std::size_t had = buffer_.size();
            buffer_.resize(had + ReadChunk);
            std::uint32_t done = 0;
            if (platform::Read(file_, buffer_.data() + had, ReadChunk, done) != platform::IoOk) done = 0;
            buffer_.resize(had + done);
            // An error counts as the end of the file. Records already in the buffer are still
            // handed out, since the result depends on the bytes held and not on ok_.
            if (done == 0) ok_ = false;
        }
        return buffer_.size() - used_ >= count;
    }

    platform::FileHandle file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    bool ok_ = false;
};

}  // namespace

DeferredFolders::DeferredFolders(std::size_t inMemory) : inMemory_(inMemory) {}

// Folders not yet applied are dropped here, so ApplyAll() has to run before.
DeferredFolders::~DeferredFolders() {
    CloseSpill();
}

bool DeferredFolders::Add(const DeferredFolder& folder) {
    if (kept_.size() < inMemory_) {
        kept_.push_back(folder);
        return true;
    }
    return Spill(folder);
}

bool DeferredFolders::OpenSpill() {
    if (file_ != platform::NoFile) return true;
    // A failed attempt is remembered, so later folders don't try again.
    if (failed_) return false;
    char temp[4096];
    const std::uint32_t length = platform::TempPath(temp, sizeof temp);
    failed_ = length == 0 || length >= sizeof temp ||
              platform::MakeUniqueFolder(std::string(temp, length), "dezip-", folderName_) != platform::IoOk;
    if (failed_) return false;
    fileName_ = folderName_ + "folders";
    failed_ = platform::CreateHeld(fileName_.c_str(), file_) != platform::IoOk;
    // Removed here because CloseSpill() does nothing without an open file.
    if (failed_) platform::RemoveFolder(folderName_.c_str());
    return !failed_;
}

bool DeferredFolders::Spill(const DeferredFolder& folder) {
    // Both checks come before the first Put(), so a refused folder leaves no partial record in
    // pending_.
    if (folder.path.size() > LongestPath || !OpenSpill()) return false;
    Put(pending_, folder.path.size(), 4);
    pending_.insert(pending_.end(), folder.path.begin(), folder.path.end());
    Put(pending_, folder.dateTime, 4);
    Put(pending_, folder.exactTime ? 1 : 0, 1);
    // Without an exact time, zeros fill the fields to keep the record's fixed size.
    Put(pending_, folder.exactTime ? static_cast<std::uint64_t>(folder.exactTime->Seconds) : 0, 8);
    Put(pending_, folder.exactTime ? folder.exactTime->Nanoseconds : 0, 4);
    Put(pending_, folder.permissions, 4);
    const std::size_t depth = DepthOf(folder.path);
    // The counts let ApplyAll() skip a pass over the file for depths with no spilled folder.
    if (spilledAtDepth_.size() <= depth) spilledAtDepth_.resize(depth + 1, 0);
    ++spilledAtDepth_[depth];
    return pending_.size() < FlushAt || Flush();
}

bool DeferredFolders::Flush() {
    if (pending_.empty()) return true;
    std::uint32_t done = 0;
    const bool written = platform::Write(file_, pending_.data(), static_cast<std::uint32_t>(pending_.size()), done) ==
                         platform::IoOk;
    pending_.clear();
    if (!written) failed_ = true;  // the records are lost; their folders keep today's times
    return written;
}

void DeferredFolders::ApplySpilled(std::size_t depth, const std::function<void(const DeferredFolder&)>& apply) {
    RecordReader reader(file_);
    DeferredFolder folder;
    while (reader.Next(folder))
        if (DepthOf(folder.path) == depth) apply(folder);
    platform::Seek(file_, 0);
}

// Merges both stores by depth: with kept folders at depths 3 and 1 and a spilled one at 2, the
// order is 3, 2, 1. Folders of equal depth come in no promised order.
void DeferredFolders::ApplyAll(const std::function<void(const DeferredFolder&)>& apply) {
    std::sort(kept_.begin(), kept_.end(), [](const DeferredFolder& a, const DeferredFolder& b) {
        return DepthOf(a.path) > DepthOf(b.path);
    });
    // The last records, fewer than FlushAt bytes, are still in memory and the reader sees only the
    // file.
    if (file_ != platform::NoFile) Flush();
    std::size_t next = 0;
    std::size_t depth = kept_.empty() ? 0 : DepthOf(kept_.front().path);
    depth = std::max(depth, spilledAtDepth_.empty() ? 0 : spilledAtDepth_.size() - 1);
    for (;; --depth) {
        for (; next < kept_.size() && DepthOf(kept_[next].path) == depth; ++next) apply(kept_[next]);
        if (file_ != platform::NoFile && depth < spilledAtDepth_.size() && spilledAtDepth_[depth] != 0)
            ApplySpilled(depth, apply);
        // Tested before the decrement: depth is unsigned and would wrap around below 0.
        if (depth == 0) break;
    }
    kept_.clear();
    CloseSpill();
}

void DeferredFolders::CloseSpill() {
    if (file_ == platform::NoFile) return;
    // The file goes before the folder that contains it.
    platform::DeleteHeld(file_, fileName_.c_str());
    platform::RemoveFolder(folderName_.c_str());
    spilledAtDepth_.clear();
    pending_.clear();
}

}  // namespace dezip
