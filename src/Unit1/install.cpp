// The install sequence, run by the window's timer one interval after its first paint.
//
// It looks where ZEB is (placement.h), writes the payload that the program carries as its
// "ZIP" resource to a temporary archive, extracts it into the quiz folder beside ZEB,
// deletes it, makes the Start-menu and desktop shortcuts to ZEB, and then shows the end:
// progress 100, the final status, the buttons alive. It asks nothing. What fails on the
// way does not stop it: every step is tried, and what failed (each file not installed
// with its reason, an archive that could not be read, a shortcut not saved) is told at
// the end, in one box, under the status "Installation incomplète.". When ZEB is not
// installed, the quiz still goes where ZEB will look for it, no shortcut is made to a
// program that is not there, and the status and the box say so. A shortcut already in
// place that starts an existing ZEB (ZEB's own installer's) is kept as it is.
//
// What stops it: the temporary archive cannot be made (the box names it and says why),
// or the engine or the shortcut maker raises (the standard error box tells it). The
// window then ends "Installation interrompue.", its buttons alive, so that QUITTER still
// closes it. Folder creation and deletion results are dropped on purpose: a later step
// makes up for the first, and the second leaves nothing that matters.
//
// The temporary archive lives in a folder of its own, new for every run, made in the
// temporary folder under a random name, and is held open from its creation until the
// extraction has finished with writing and deleting denied to everyone else. The
// program runs with administrator rights: a fixed name in the user's temporary folder
// would let any program of the user put a link there for it to overwrite, or change the
// archive while the engine reads it; and two installers at once would share it.
//
// At its end, unless it was interrupted, the install keeps what its removal needs: a copy of the
// program, the record of what it wrote and the uninstall entry (removal.h). Without the
// window (/S), RunSilentInstall runs the same work and tells the end by the exit status.
//
// The sequence runs once per start of the program (the window arms the timer at its
// first paint only), so nothing here guards against a second run. The work is kept
// apart from the window (RunInstall) so that the end can be told in other ways.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Raccourcis/Raccourcis.h"
#include "Unit1/Unit1.h"
#include "Unit1/placement.h"
#include "Unit1/removal.h"
#include "Unit1/report.h"
#include "platform/platform.h"
#include "platform/winshell.h"
#include "setup/resource.h"
#include "zipextract/zipextract.h"

namespace {

// ---- Settings of the sequence -------------------------------------------------------------

constexpr const char* TempArchiveFolderPrefix = "vandolier-";
constexpr const char* TempArchiveName = "Zip.dat";

constexpr const char* ShortcutName = "ZEB";
constexpr const char* StartMenuGroup = "programmes\\ZEB";

constexpr int ProgressExtracted = 33;
constexpr int ProgressStartMenuShortcut = 66;
constexpr int ProgressFinished = 100;

// A shortcut that cannot be saved is tried again for this long, in these steps.
constexpr std::uint32_t ShortcutRetryMilliseconds = 1000;
constexpr std::uint32_t ShortcutRetryStepMilliseconds = 50;

// GetTempPath is asked with a buffer of this size.
constexpr std::uint32_t TempPathBufferSize = 1024;

// The temporary archive could not be made: the text says which file and why.
class TempArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file name part of a path: after its last "\" or ":".
std::string FileNamePart(const std::string& path) {
    const std::size_t last = path.find_last_of("\\:");
    return last == std::string::npos ? path : path.substr(last + 1);
}

// The payload's temporary copy: "Zip.dat" in a new folder of the temporary folder, held
// from its creation to Release so that nobody else can write, replace or delete it; the
// engine's own opens only read, which the hold allows.
class TempArchive {
public:
    // Writes `size` bytes; raises TempArchiveError on the first failure, after having
    // removed whatever it made.
    TempArchive(const std::string& tempFolder, const void* bytes, std::uint32_t size) {
        if (const platform::IoResult made = platform::MakeUniqueFolder(tempFolder, TempArchiveFolderPrefix, folder_);
            made != platform::IoOk)
            throw TempArchiveError(TempFolderFailedText(tempFolder, made));
        name_ = folder_ + TempArchiveName;
        platform::IoResult result = platform::CreateHeld(name_.c_str(), file_);
        if (result == platform::IoOk && size != 0) { // no payload: an empty file, as ever
            std::uint32_t written = 0;
            result = platform::Write(file_, bytes, size, written);
        }
        if (result != platform::IoOk) {
            Release();
            throw TempArchiveError(TempArchiveFailedText(name_, result));
        }
    }
    ~TempArchive() { Release(); }
    TempArchive(const TempArchive&) = delete;
    TempArchive& operator=(const TempArchive&) = delete;

    const std::string& Name() const { return name_; }

    // Deletes the file, still held, then its folder. Failures leave them behind and harm
    // no later run, which makes a folder of its own.
    void Release() {
        if (file_ != platform::NoFile) platform::DeleteHeld(file_, name_.c_str());
        if (!folder_.empty()) platform::RemoveFolder(folder_.c_str());
        folder_.clear();
    }

private:
    std::string folder_;
    std::string name_;
    platform::FileHandle file_ = platform::NoFile;
};

// The payload resource's bytes, readable in place for the life of the process.
struct Payload {
    const void* Bytes;
    std::uint32_t Size;
};

Payload FindPayload() {
    const std::string programName = FileNamePart(platform::ProgramPath());
    const platform::ModuleHandle module = platform::GetModuleHandle(programName.c_str());
    const std::uintptr_t payload = platform::FindResource(module, IDR_PAYLOAD, PayloadResourceType);
    return {platform::LoadResource(module, payload), platform::SizeofResource(module, payload)};
}

// Records each file of the archive that is now in the quiz folder as the install wrote
// it: every file entry but those that failed.
void RecordFiles(const std::string& archive, const InstallPlan& plan, const zipextract::ExtractResult& extracted,
                 InstallRecord& record) {
    zipextract::EntryList entries;
    zipextract::ListArchive(archive, entries);
    for (const zipextract::ListedEntry& entry : entries) {
        bool failed = entry.Name.empty() || entry.Name.back() == '\\';
        for (const zipextract::EntryFailure& failure : extracted.Failures) failed = failed || failure.Name == entry.Name;
        InstalledFile file;
        if (!failed && Fingerprint(plan.QuizFolder + entry.Name, file)) record.Files.push_back(file);
    }
}

// Extracts the payload into the quiz folder; adds what failed to `lines`, records what
// it wrote, and tells whether every file is in place.
bool InstallFiles(const InstallPlan& plan, const std::function<void(int)>& progress,
                  std::vector<std::string>& lines, InstallRecord& record) {
    platform::MakeFolder(plan.QuizFolder.c_str()); // an existing or unreachable folder: the extraction sees to it
    const Payload payload = FindPayload();
    const TempArchive archive(TempFolder(), payload.Bytes, payload.Size);
    const zipextract::ExtractResult extracted = zipextract::ExtractArchive(archive.Name(), plan.QuizFolder);
    progress(ProgressExtracted);
    // This payload is never empty: an archive that yields no entry is as unreadable.
    if (!extracted.ArchiveRead || extracted.Entries == 0) {
        lines.push_back(ArchiveUnreadableText);
        return false;
    }
    RecordFiles(archive.Name(), plan, extracted, record);
    const std::vector<std::string> failed = FileFailureLines(extracted);
    lines.insert(lines.end(), failed.begin(), failed.end());
    return failed.empty();
} // the temporary archive goes here

// Another installer started at the same time may be saving the same shortcut: a save
// that fails is tried again for a moment before it counts as failed. A shortcut saved is
// recorded for the removal, with the Start-menu group's folder.
bool MakeShortcut(const InstallPlan& plan, bool inStartMenu, InstallRecord& record) {
    const std::uint32_t start = platform::TickCount();
    std::string saved;
    while (!Raccourcis::CreateShortcut(ShortcutName, plan.ZebProgram, "", plan.ZebFolder, "",
                                       inStartMenu ? StartMenuGroup : "", inStartMenu, !inStartMenu, plan.Shortcuts,
                                       true, &saved)) {
        if (platform::TickCount() - start >= ShortcutRetryMilliseconds) return false;
        platform::Pause(ShortcutRetryStepMilliseconds);
    }
    InstalledFile file;
    if (saved.empty() || !Fingerprint(saved, file)) return true;
    record.Files.push_back(file);
    if (inStartMenu) record.Folders.push_back(saved.substr(0, saved.find_last_of('\\') + 1));
    return true;
}

// The folders of `plan` that do not exist yet, the outermost first: those the install makes.
void RecordMissingFolders(const InstallPlan& plan, InstallRecord& record) {
    for (const std::string& folder : {plan.ZebFolder, plan.QuizFolder})
        if (!platform::FolderExists(WithoutTrailingSeparator(folder).c_str())) record.Folders.push_back(folder);
}

// In the window's order: LANCER, SITE WEB, QUITTER, "Ecrire à l'auteur".
void EnableButtons(TForm1& form) {
    form.Lancer->SetEnabled(true);
    form.Site->SetEnabled(true);
    form.Quitter->SetEnabled(true);
    form.Mail->SetEnabled(true);
}

} // namespace

std::string TempFolder() {
    char buffer[TempPathBufferSize];
    const std::uint32_t length = platform::TempPath(buffer, TempPathBufferSize);
    // A folder longer than the buffer reports the size it needs, not what it wrote.
    if (length == 0 || length >= TempPathBufferSize) return std::string();
    return std::string(buffer, length);
}

InstallReport RunInstall(const InstallPlan& plan, const std::function<void(int)>& progress) {
    InstallReport report;
    InstallRecord record;
    record.QuizFolder = plan.QuizFolder;
    RecordMissingFolders(plan, record);
    bool complete = true;
    try {
        complete = InstallFiles(plan, progress, report.Lines, record);
    } catch (const TempArchiveError& error) {
        report.Outcome = InstallOutcome::Interrupted;
        report.Lines = {error.what()};
        return report;
    }
    if (plan.ZebInstalled()) {
        if (!MakeShortcut(plan, true, record)) {
            report.Lines.push_back(StartMenuShortcutFailedText);
            complete = false;
        }
        progress(ProgressStartMenuShortcut);
        if (!MakeShortcut(plan, false, record)) {
            report.Lines.push_back(DesktopShortcutFailedText);
            complete = false;
        }
    } else {
        progress(ProgressStartMenuShortcut);
        report.Lines.push_back(ZebMissingText);
        report.Lines.push_back(QuizWaitsForZebText(plan.QuizFolder));
    }
    if (!KeepForRemoval(plan, record)) {
        report.Lines.push_back(RemovalEntryFailedText);
        complete = false;
    }
    report.Outcome = !complete               ? InstallOutcome::Incomplete
                     : !plan.ZebInstalled() ? InstallOutcome::ZebMissing
                                            : InstallOutcome::Finished;
    return report;
}

ExitStatus InstallExitStatus = ExitInterrupted;

ExitStatus RunSilentInstall() {
    try {
        return ExitStatusOf(RunInstall(PlanInstall(ReadSystemFacts()), [](int) {}).Outcome);
    } catch (...) {
        return ExitInterrupted;
    }
}

void TForm1::Timer1Timer(ui::Object* /*Sender*/) {
    Timer1->SetEnabled(false);
    const auto moveProgress = [this](int position) {
        Progress->SetPosition(position);
        Progress->Refresh();
    };
    InstallReport report;
    try {
        report = RunInstall(PlanInstall(ReadSystemFacts()), moveProgress);
    } catch (...) {
        // The progress bar stays where the sequence stopped; the rest is alive again.
        Lcours->SetCaption(EndStatusText(InstallOutcome::Interrupted));
        Lcours->Refresh();
        EnableButtons(*this);
        ui::App.HandleException();
        return;
    }

    InstallExitStatus = ExitStatusOf(report.Outcome);
    Lcours->SetCaption(EndStatusText(report.Outcome));
    Lcours->Refresh();
    EnableButtons(*this);
    if (report.Outcome != InstallOutcome::Interrupted) moveProgress(ProgressFinished);
    if (!report.Lines.empty()) ui::App.ShowWarning(BoxText(report.Lines));
}
