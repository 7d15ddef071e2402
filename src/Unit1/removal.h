// The quiz's removal: what an install keeps so that it can be removed ("Apps & features"
// and setup.exe /UNINSTALL), and the removal itself.
//
// At the end of an install, the installer keeps, in the data folder of the programs
// (every user's when elevated, the user's own otherwise), a folder "Le vandolier" with a
// copy of itself and a record of what it wrote: each file with its size and CRC-32 (the
// quiz's files and the shortcuts it saved), and the folders it made. It then registers
// the uninstall entry, which starts that copy with /UNINSTALL (with /S for the quiet
// one).
//
// The removal deletes each recorded file that still has its recorded size and CRC-32, and
// only those: a file the user changed stays, as does every file the record does not name
// (the user's own, ZEB). Then the folders the install made, the last made first, when
// they are empty; then the entry, the record, the copy and its folder. A running program
// cannot delete its own file on Windows: the copy that runs the removal is left to the
// system to delete at its next start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Unit1/placement.h"
#include "Unit1/switches.h"

struct InstalledFile {
    std::string Path;
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
};

struct InstallRecord {
    std::string QuizFolder;            // where the quiz went, with its trailing "\"
    std::vector<InstalledFile> Files;  // what the install wrote
    std::vector<std::string> Folders;  // what it made, the first made first
};

// The record as a text of lines, and back. A line that cannot be read is skipped.
std::string RecordText(const InstallRecord& record);
InstallRecord ParseRecord(const std::string& text);

// Adds to `into` what `from` has and `into` lacks: an install over an earlier one keeps
// what the earlier one made.
void MergeRecord(InstallRecord& into, const InstallRecord& from);

// The file's size and CRC-32; false when it cannot be read.
bool Fingerprint(const std::string& path, InstalledFile& file);

// Keeps the copy of the program and the record, and registers the uninstall entry.
// False when any of it failed.
bool KeepForRemoval(const InstallPlan& plan, InstallRecord record);

// setup.exe /UNINSTALL: asks first unless `silent`, removes, tells the end unless
// `silent`.
ExitStatus RunUninstall(bool silent);

// Texts of the removal and of the install's line about it.
extern const char* const RemovalEntryFailedText;
