// The folders of an extraction waiting for their time stamps and permissions until what is
// in them is written: every one of them, however many. The first ones are kept in memory;
// past that, they go to a file of their own in the temporary folder, so that an archive of
// millions of folders costs no more memory than one of a hundred thousand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dezip {

struct DeferredFolder {
    std::string path;  // a layer path, without its final separator
    std::uint32_t dateTime = 0;
    std::optional<platform::UtcTime> exactTime;  // from an extra field, when the entry has one
    std::uint32_t permissions = 0;               // 0: none to give
};

class DeferredFolders {
  public:
    // `inMemory`: how many are kept in memory before the rest go to the file.
    explicit DeferredFolders(std::size_t inMemory);
    ~DeferredFolders();
    DeferredFolders(const DeferredFolders&) = delete;
    DeferredFolders& operator=(const DeferredFolders&) = delete;

    // False only when the folder could be kept neither in memory nor in the file (the
    // caller then applies it at once).
    bool Add(const DeferredFolder& folder);

    // Hands every folder to `apply`, the deepest first, so that a folder's permissions can
    // never keep what is beneath it from being reached; then forgets them all.
    void ApplyAll(const std::function<void(const DeferredFolder&)>& apply);

  private:
    bool OpenSpill();
    bool Spill(const DeferredFolder& folder);
    bool Flush();
    void ApplySpilled(std::size_t depth, const std::function<void(const DeferredFolder&)>& apply);
    void CloseSpill();

    const std::size_t inMemory_;
    std::vector<DeferredFolder> kept_;
    platform::FileHandle file_ = platform::NoFile;
    std::string fileName_;
    std::string folderName_;
    std::vector<std::uint8_t> pending_;          // spilled records not written yet
    std::vector<std::size_t> spilledAtDepth_;    // how many of each depth are in the file
    bool failed_ = false;
};

}  // namespace dezip
