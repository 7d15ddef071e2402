// The archive's directory as the tool walks it: one entry at a time, never the whole list,
// so that an archive of a million entries costs no more memory than one of ten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "overlap.h"
#include "packdefs/packdefs.h"
#include "platform/platform.h"

namespace dezip {

struct Entry {
    std::string name;  // UTF-8, "\" separators, as the layer takes names (names.h)
    std::int64_t headerOffset = 0;
    std::int64_t size = 0;
    std::int64_t packedSize = 0;
    std::uint32_t dateTime = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttr = 0;
    std::uint16_t method = 0;  // the data's method: an AES entry's real one
    std::uint16_t flags = 0;
    std::optional<platform::UtcTime> exactTime;  // the modification time an extra field gives
    std::string encryption;  // "" when not encrypted; else "ZipCrypto", "AES-256 (AE-2)", ...
    std::uint16_t versionMadeBy = 0;
    std::string comment;  // kept only when the walk is asked to
    Overlap overlap = Overlap::None;  // whether its bytes lie where an earlier entry's do (overlap.h)
};

class DirectoryWalk {
  public:
    DirectoryWalk() = default;
    ~DirectoryWalk();
    DirectoryWalk(const DirectoryWalk&) = delete;
    DirectoryWalk& operator=(const DirectoryWalk&) = delete;

    // Opens the archive (a layer path; `commandLineName` is how the user wrote it, shown
    // escaped) and finds its directory. On failure says why on standard error and gives
    // false. Says on standard error where the directory is not where or what the end
    // record says (extra bytes, another size).
    bool Open(const std::string& archive, const std::string& commandLineName, bool keepComments);

    // The next entry, every field of `entry` filled anew; false once the directory is walked
    // (or stopped at damage).
    bool Next(Entry& entry);

    // Once the walk has ended: ExitOk for a whole directory; for one that ended before its
    // end record, or with fewer entries than the end record counts, says so on standard
    // error and gives ExitEntryFailed (ExitNotArchive when not one entry could be read).
    int Status() const;

  private:
    bool Refuse(const std::string& archive, std::int32_t result) const;

    packdefs::TArchiveSearchRec search_{};
    std::string shownName_;  // escaped for the terminal
    bool keepComments_ = false;
    bool pending_ = false;  // the search holds an entry not handed out yet
    std::optional<OverlapCheck> overlaps_;
    std::uint64_t read_ = 0;
};

}  // namespace dezip
