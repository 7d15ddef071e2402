// The quiz's removal and what an install keeps for it; see removal.h.
#include "Unit1/removal.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Unit1/Unit1.h"
#include "platform/platform.h"
#include "platform/winshell.h"
#include "ui/ui.h"
#include "unzip/crc32.h"
#include "zipextract/zipextract.h"

namespace {

constexpr const char* KeptFolderName = "Le vandolier";
constexpr const char* KeptProgramName = "setup.exe";
constexpr const char* RecordName = "installation.txt";
constexpr const char* UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Le vandolier";
constexpr const char* Publisher = "Le vandolier";
constexpr const char* Version = "1.0.0.0";
// Both switches begin with their own space because KeepForRemoval appends them straight after the
// quoted program path.
constexpr const char* UninstallSwitch = " /UNINSTALL";
constexpr const char* QuietSwitch = " /S";

// The record's lines: a kind, a tab, its fields separated by tabs, the path last.
constexpr const char* QuizLine = "quiz";
constexpr const char* FolderLine = "folder";
constexpr const char* FileLine = "file";

// CRC-32 starts from all ones and is complemented at the end (see Fingerprint), so an empty file
// gets the checksum 0.
constexpr std::uint32_t CrcPreset = 0xFFFFFFFF;
constexpr std::uint32_t ReadChunk = 64 * 1024;
constexpr std::uint64_t BytesPerKilobyte = 1024;
constexpr std::uint32_t KeepRetryMilliseconds = 3000;

const char* const ConfirmText = "Voulez-vous retirer le quiz Le vandolier de cet ordinateur ?";
const char* const NotInstalledText = "Le quiz Le vandolier n'est pas installé sur cet ordinateur.";
const char* const RemovedText = "Le quiz Le vandolier a été retiré de cet ordinateur.";
const char* const NotRemovedText = "Ces fichiers n'ont pas pu être retirés :";

// The folder that holds the copy and the record, with its trailing "\"; empty when the
// system names no data folder.
std::string KeptFolder(bool allUsers) {
    // Callers test for the empty result before they append a file name; without that, the bare
    // name would be a path relative to the current folder.
    const std::string data = platform::DataFolder(allUsers);
    return data.empty() ? data : data + "\\" + KeptFolderName + "\\";
}

// Takes the same flag as KeptFolder, and the two must agree: the record and the uninstall entry of
// one install belong to the same scope.
platform::RegistryHive HiveOf(bool allUsers) {
    return allUsers ? platform::RegistryHive::LocalMachine : platform::RegistryHive::CurrentUser;
}

// True for a folder as well as for a file; RunUninstall asks it about both.
bool Exists(const std::string& path) {
    return platform::GetAttributes(path.c_str()) != platform::InvalidAttributes;
}

bool ReadText(const std::string& path, std::string& text) {
    platform::FileHandle file = platform::NoFile;
    if (platform::OpenRead(path.c_str(), file) != platform::IoOk) return false;
    char buffer[4096];
    std::uint32_t done = 0;
    // Cleared only once the file is open, so a failed open leaves the caller's text as it was.
    text.clear();
    while (platform::Read(file, buffer, sizeof buffer, done) == platform::IoOk && done != 0)
        text.append(buffer, done);
    platform::Close(file);
    return true;
}

bool WriteText(const std::string& path, const std::string& text) {
    platform::FileHandle file = platform::NoFile;
    if (platform::CreateWrite(path.c_str(), file) != platform::IoOk) return false;
    std::uint32_t done = 0;
    const bool written =
        platform::Write(file, text.data(), static_cast<std::uint32_t>(text.size()), done) == platform::IoOk;
    // Close stands first in the condition so that the handle is released even after a failed
    // write; its own failure also counts as a failed save.
    return platform::Close(file) == platform::IoOk && written;
}

// Another installer started at the same time may be writing the same file: tried again
// for a moment.
template <class Attempt>
bool TryForAMoment(Attempt attempt) {
    const std::uint32_t start = platform::TickCount();
    // The attempt runs at least once, and the time is looked at only after a failure. A slow
    // attempt is therefore never cut short, and the whole may last longer than
    // KeepRetryMilliseconds.
    while (!attempt()) {
        if (platform::TickCount() - start >= KeepRetryMilliseconds) return false;
        platform::Pause(50);
    }
    return true;
}

// Touches A to Z only and leaves other bytes alone, so the bytes of an accented UTF-8 letter pass
// through unchanged and its two cases compare as different.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Paths as Windows compares them, for the letters that matter here.
bool SameAsciiText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Removes one recorded file when it is still what the install wrote. False when it is
// and could not be removed; `changed` is set when it stays because the user changed it.
bool RemoveFile(const InstalledFile& file, bool& changed) {
    // A file already gone counts as removed, so one that the user deleted does not make the
    // removal incomplete.
    if (!Exists(file.Path)) return true;
    InstalledFile now;
    // A file that cannot be read cannot be compared with its record, so it is left in place and
    // reported as not removed.
    if (!Fingerprint(file.Path, now)) return false;
    // Either difference is enough. A file recorded with 1200 bytes that now has 1250 stays on the
    // disk, yet the result is true: it is kept by choice and is not listed among the failures.
    if (now.Size != file.Size || now.Crc != file.Crc) {
        changed = true;
        return true;
    }
    return platform::DeleteFile(file.Path.c_str()) == platform::IoOk;
}

}  // namespace

const char* const RemovalEntryFailedText =
    "Le quiz n'a pas pu être inscrit dans la liste des programmes installés : il ne pourra pas en être "
    "retiré.";

std::string RecordText(const InstallRecord& record) {
    std::string text = std::string(QuizLine) + "\t" + record.QuizFolder + "\n";
    for (const std::string& folder : record.Folders) text += std::string(FolderLine) + "\t" + folder + "\n";
    for (const InstalledFile& file : record.Files) {
        // 40 characters hold the longest case: three tabs, 20 digits for a 64-bit size, 8
        // hexadecimal digits and the final zero make 32.
        char fields[40];
        std::snprintf(fields, sizeof fields, "\t%llu\t%08lx\t", static_cast<unsigned long long>(file.Size),
                      static_cast<unsigned long>(file.Crc));
        // The parentheses make a std::string of the fields and the path first; without them the
        // line would add two character pointers, which does not compile.
        text += FileLine + (fields + file.Path) + "\n";
    }
    return text;
}

InstallRecord ParseRecord(const std::string& text) {
    InstallRecord record;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without its line feed is still read; start then passes the end of the text
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        // Skips a line with no tab or with nothing after it. For "folder" and a lone tab, the tab
        // is at 6 and the size is 7, so no empty folder path gets into the record.
        if (tab == std::string::npos || tab + 1 == line.size()) continue;
        const std::string kind = line.substr(0, tab);
        const std::string rest = line.substr(tab + 1);
        if (kind == QuizLine) record.QuizFolder = rest;
        if (kind == FolderLine) record.Folders.push_back(rest);
        // Only file lines have more fields to split. A line of an unknown kind is dropped here
        // without stopping the parse.
        if (kind != FileLine) continue;
        char* after = nullptr;
        InstalledFile file;
        // strtoull leaves `after` on the first character that is not part of the number, which
        // must be the tab. From "1024", tab, "0000abcd", tab and a path, the size is 1024 and the
        // checksum is then read from just past that tab.
        file.Size = std::strtoull(rest.c_str(), &after, 10);
        if (*after != '\t') continue;
        const char* crc = after + 1;
        file.Crc = static_cast<std::uint32_t>(std::strtoul(crc, &after, 16));
        // When no hexadecimal digit is found, strtoul sets `after` back to `crc`, which rejects an
        // empty checksum; the last test rejects an empty path.
        if (*after != '\t' || after == crc || after[1] == '\0') continue;
        file.Path = after + 1;
        record.Files.push_back(file);
    }
    return record;
}

void MergeRecord(InstallRecord& into, const InstallRecord& from) {
    for (const InstalledFile& file : from.Files) {
        bool known = false;
        for (InstalledFile& mine : into.Files)
            if (SameAsciiText(mine.Path, file.Path)) known = true;
        if (!known) into.Files.push_back(file);
    }
    // New folders are appended after those already known, and a folder differing only in ASCII
    // case is not added twice. The order must hold, because RunUninstall walks the list backwards
    // to empty inner folders before outer ones.
    for (const std::string& folder : from.Folders) {
        bool known = false;
        for (const std::string& mine : into.Folders)
            if (SameAsciiText(mine, folder)) known = true;
        if (!known) into.Folders.push_back(folder);
    }
}

bool Fingerprint(const std::string& path, InstalledFile& file) {
    platform::FileHandle handle = platform::NoFile;
    if (platform::OpenRead(path.c_str(), handle) != platform::IoOk) return false;
    std::vector<std::uint8_t> buffer(ReadChunk);
    std::uint32_t crc = CrcPreset;
    std::uint64_t size = 0;
    std::uint32_t done = 0;
    platform::IoResult result;
    // A successful read of zero bytes marks the end. With full reads, a file of 150000 bytes comes
    // as 65536, 65536 and 18928, then 0.
    while ((result = platform::Read(handle, buffer.data(), ReadChunk, done)) == platform::IoOk && done != 0) {
        crc = unzip::Crc32Update(crc, buffer.data(), done);
        size += done;
    }
    platform::Close(handle);
    file.Path = path;
    file.Size = size;
    file.Crc = ~crc;
    // The result is that of the last read: good at the end of the file, bad when a read failed
    // midway. `file` is filled in both cases, so callers must use it only when this returns true.
    return result == platform::IoOk;
}

bool KeepForRemoval(const InstallPlan& plan, InstallRecord record) {
    // PlanInstall chose this scope from the process's rights, and RunUninstall starts its search
    // from the same question, so a removal run with equal rights looks in the folder used here.
    const bool allUsers = plan.Shortcuts == Raccourcis::Scope::AllUsers;
    const std::string folder = KeptFolder(allUsers);
    if (folder.empty()) return false;
    // The result is not looked at: if the folder is still missing, the copy and the record below
    // fail and make `kept` false.
    zipextract::ForceFolders(folder);
    // An earlier install's record: what it made stays to be removed, first made first.
    std::string earlier;
    if (ReadText(folder + RecordName, earlier)) {
        InstallRecord merged = ParseRecord(earlier);
        // MergeRecord does not touch QuizFolder, so the current install's folder is set by hand
        // over the earlier one.
        merged.QuizFolder = record.QuizFolder;
        MergeRecord(merged, record);
        record = merged;
    }
    const std::string program = folder + KeptProgramName;
    const std::string self = platform::ProgramPath();
    // When the running program is already the kept copy, there is nothing to copy, and copying a
    // file onto itself is avoided.
    bool kept = SameAsciiText(self, program) || TryForAMoment([&] {
                    return platform::CopyWholeFile(self.c_str(), program.c_str()) == platform::IoOk;
                });
    const std::string text = RecordText(record);
    // `kept` stands last so that the record is written even when the copy failed; in front, it
    // would skip the write.
    kept = TryForAMoment([&] { return WriteText(folder + RecordName, text); }) && kept;

    std::uint64_t bytes = 0;
    for (const InstalledFile& file : record.Files) bytes += file.Size;
    // The quotes are needed because the kept folder's name contains a space, at which an unquoted
    // command line could be split.
    const std::string command = "\"" + program + "\"" + UninstallSwitch;
    const std::string quietCommand = command + QuietSwitch;
    const std::string icon = program + ",0";
    const std::string place = WithoutTrailingSeparator(record.QuizFolder);
    // The entries hold pointers into `icon`, `place`, `command` and `quietCommand`, so these
    // strings must stay alive and unchanged until the values are written. An entry with a null
    // text carries its number instead.
    const platform::RegistryValue values[] = {
        {"DisplayName", TitleText, 0},
        {"Publisher", Publisher, 0},
        {"DisplayVersion", Version, 0},
        {"DisplayIcon", icon.c_str(), 0},
        {"InstallLocation", place.c_str(), 0},
        {"UninstallString", command.c_str(), 0},
        {"QuietUninstallString", quietCommand.c_str(), 0},
        {"EstimatedSize", nullptr, static_cast<std::uint32_t>((bytes + BytesPerKilobyte - 1) / BytesPerKilobyte)},
        {"NoModify", nullptr, 1},
        {"NoRepair", nullptr, 1},
    };
    return platform::WriteRegistryValues(HiveOf(allUsers), UninstallKey, values, std::size(values)) && kept;
}

ExitStatus RunUninstall(bool silent) {
    // Where this install's rights put it. Without those rights, also where an install made
    // with them put it; never the other way: with them, a record that its user could
    // write would name the files an administrator's removal deletes.
    bool allUsers = platform::IsElevated();
    std::string folder = KeptFolder(allUsers);
    std::string text;
    if (!allUsers && (folder.empty() || !ReadText(folder + RecordName, text))) {
        // The flag is switched along with the folder because it later chooses the registry hive
        // whose uninstall entry is deleted.
        allUsers = !allUsers;
        folder = KeptFolder(allUsers);
    }
    if (folder.empty() || !ReadText(folder + RecordName, text)) {
        if (!silent) ui::App.ShowWarning(NotInstalledText);
        // Having nothing to remove counts as success, so a second removal ends with ExitDone.
        return ExitDone;
    }
    if (!silent && !ui::App.Ask(ConfirmText)) return ExitCancelled;

    const InstallRecord record = ParseRecord(text);
    std::vector<std::string> lines;
    bool changed = false;
    // RemoveFile stands first in the condition so that every recorded file is tried, even once the
    // list of names is full.
    for (const InstalledFile& file : record.Files)
        if (!RemoveFile(file, changed) && lines.size() < MaxNamedFiles) lines.push_back(file.Path);
    // Must be taken before the box's own sentences go into `lines`, which would make it look as if
    // files had failed.
    const bool complete = lines.empty();
    // RecordMissingFolders lists the ZEB folder before the quiz folder inside it, so going
    // backwards removes the quiz folder first and lets the outer one become empty.
    for (auto made = record.Folders.rbegin(); made != record.Folders.rend(); ++made)
        platform::RemoveFolder(WithoutTrailingSeparator(*made).c_str());  // only when empty
    const bool entryGone = platform::DeleteRegistryKey(HiveOf(allUsers), UninstallKey);

    platform::DeleteFile((folder + RecordName).c_str());
    const std::string program = folder + KeptProgramName;
    // The copy that runs this removal cannot go while it runs: the system removes it,
    // and then its folder, at its next start.
    if (platform::DeleteFile(program.c_str()) != platform::IoOk && Exists(program))
        platform::DeleteAtRestart(program.c_str());
    const std::string keptFolder = WithoutTrailingSeparator(folder);
    if (platform::RemoveFolder(keptFolder.c_str()) != platform::IoOk && Exists(keptFolder))
        platform::DeleteAtRestart(keptFolder.c_str());

    if (!silent) {
        // Both sentences go in at the front, so the later one comes out first: RemovedText, then
        // NotRemovedText, then the paths.
        if (!complete) lines.insert(lines.begin(), NotRemovedText);
        lines.insert(lines.begin(), RemovedText);
        // The folder is also tested because files that the user added are in no record: they keep
        // it from being removed without setting `changed`.
        if (changed || Exists(WithoutTrailingSeparator(record.QuizFolder)))
            lines.push_back("Vos fichiers restent dans " + WithoutTrailingSeparator(record.QuizFolder) + ".");
        ui::App.ShowInformation(BoxText(lines));
    }
    // Files kept because the user changed them do not count against the result; a file that could
    // not be removed or a registry entry that stays does.
    return complete && entryGone ? ExitDone : ExitIncomplete;
}
