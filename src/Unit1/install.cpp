// The install sequence, run by the window's timer one interval after a paint.
//
// It writes the payload that the program carries as its "ZIP" resource to a temporary
// archive, extracts it into the quiz folder, deletes it, makes the Start-menu and desktop
// shortcuts, and then shows the end: progress 100, the final status, the buttons alive.
// It asks nothing. What fails on the way does not stop it: every step is tried, and what
// failed (files not extracted, an archive that could not be read, a shortcut not saved)
// is told at the end, in one box, under the status "Installation incomplète.". What
// stops it is an exception: the temporary archive cannot be written (the run time's I/O
// error), the engine or the shortcut maker raises. The standard error box then tells it
// and the window ends "Installation interrompue.", its buttons alive, so that QUITTER
// still closes it. Folder creation and deletion results are dropped on purpose: a later
// step makes up for the first, and the second leaves nothing that matters.
//
// The temporary archive lives in a folder of its own, new for every run, made in the
// temporary folder under a random name, and is held open from its creation until the
// extraction has finished with writing and deleting denied to everyone else. The
// program runs with administrator rights: a fixed name in the user's temporary folder
// would let any program of the user put a link there for it to overwrite, or change the
// archive while the engine reads it; and two installers at once would share it.
//
// The engine pumps the thread's messages while it extracts, so a paint during the
// extraction can arm the timer and its tick can arrive inside the running sequence. Such
// a tick is dropped (it only disarms the timer): the running sequence already does all
// that a second one would do, with the same payload into the same folder, and running
// it once more afterwards would only rewrite every file and shortcut for nothing. The
// boxes at the end are shown while the sequence still runs, for the same reason. A
// paint after the end runs the whole sequence again.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Raccourcis/Raccourcis.h"
#include "Unit1/Unit1.h"
#include "platform/platform.h"
#include "platform/winshell.h"
#include "setup/resource.h"
#include "zipextract/zipextract.h"

namespace {

// ---- Settings of the sequence -------------------------------------------------------------

constexpr const char* QuizFolder = "C:\\Program files\\ZEB\\Le vandolier\\";
constexpr const char* TempArchiveFolderPrefix = "vandolier-";
constexpr const char* TempArchiveName = "Zip.dat";

constexpr const char* ShortcutName = "ZEB";
constexpr const char* ShortcutTarget = "C:\\program files\\zeb\\zeb.exe";
constexpr const char* ShortcutWorkingFolder = "C:\\program files\\zeb\\";
constexpr const char* StartMenuGroup = "programmes\\ZEB";

constexpr const char* FinishedText = "Installation termin\xE9" "e.";
constexpr const char* IncompleteText = "Installation incompl\xE8" "te.";
constexpr const char* InterruptedText = "Installation interrompue.";

// The lines of the box that ends an incomplete install.
constexpr const char* ArchiveUnreadableText =
    "L'archive \xE0 installer n'a pas pu \xEA" "tre lue : aucun fichier n'a \xE9" "t\xE9 install\xE9.";
constexpr const char* OneFileFailedText = "1 fichier n'a pas pu \xEA" "tre install\xE9.";
constexpr const char* FilesFailedFormat = "%zu fichiers n'ont pas pu \xEA" "tre install\xE9s.";
constexpr const char* StartMenuShortcutFailedText =
    "Le raccourci du menu D\xE9" "marrer n'a pas pu \xEA" "tre cr\xE9\xE9.";
constexpr const char* DesktopShortcutFailedText = "Le raccourci du bureau n'a pas pu \xEA" "tre cr\xE9\xE9.";

constexpr int ProgressExtracted = 33;
constexpr int ProgressStartMenuShortcut = 66;
constexpr int ProgressFinished = 100;

// GetTempPathA is asked with a buffer of this size.
constexpr std::uint32_t TempPathBufferSize = 1024;

// True while a sequence runs; see the note at the top.
bool SequenceRunning = false;

class RunningFlag {
public:
    RunningFlag() { SequenceRunning = true; }
    ~RunningFlag() { SequenceRunning = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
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
    // Writes `size` bytes; raises platform::IoError on the first failure, after having
    // removed whatever it made.
    TempArchive(const std::string& tempFolder, const void* bytes, std::uint32_t size) {
        if (const platform::IoResult made = platform::MakeUniqueFolder(tempFolder, TempArchiveFolderPrefix, folder_);
            made != platform::IoOk)
            throw platform::IoError(made);
        name_ = folder_ + TempArchiveName;
        platform::IoResult result = platform::CreateHeld(name_.c_str(), file_);
        if (result == platform::IoOk && size != 0) { // no payload: an empty file, as ever
            std::uint32_t written = 0;
            result = platform::Write(file_, bytes, size, written);
        }
        if (result != platform::IoOk) {
            Release();
            throw platform::IoError(result);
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

std::string FilesFailedText(std::size_t count) {
    if (count == 1) return OneFileFailedText;
    char text[96];
    std::snprintf(text, sizeof text, FilesFailedFormat, count);
    return text;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

// The work itself, with the progress bar on the way. Gives the lines that tell what
// failed (none after a full install).
std::vector<std::string> Install(ui::ProgressBar& progress) {
    std::vector<std::string> failures;
    platform::MakeFolder(QuizFolder); // an existing or unreachable folder: the extraction sees to it

    const std::string programName = FileNamePart(platform::ProgramPath());
    const platform::ModuleHandle module = platform::GetModuleHandle(programName.c_str());
    const std::uintptr_t payload = platform::FindResource(module, IDR_PAYLOAD, PayloadResourceType);
    const void* payloadBytes = platform::LoadResource(module, payload);
    const std::uint32_t payloadSize = platform::SizeofResource(module, payload);
    {
        TempArchive archive(TempFolder(), payloadBytes, payloadSize);
        const zipextract::ExtractResult extracted = zipextract::ExtractArchive(archive.Name(), QuizFolder);
        // This payload is never empty: an archive that yields no entry is as unreadable.
        if (!extracted.ArchiveRead || extracted.Entries == 0)
            failures.push_back(ArchiveUnreadableText);
        else if (extracted.NotExtracted != 0)
            failures.push_back(FilesFailedText(extracted.NotExtracted));
        progress.SetPosition(ProgressExtracted);
        progress.Refresh();
    } // the temporary archive goes here

    if (!Raccourcis::CreateShortcut(ShortcutName, ShortcutTarget, "", ShortcutWorkingFolder, "", StartMenuGroup,
                                    true, false))
        failures.push_back(StartMenuShortcutFailedText);
    progress.SetPosition(ProgressStartMenuShortcut);
    progress.Refresh();
    if (!Raccourcis::CreateShortcut(ShortcutName, ShortcutTarget, "", ShortcutWorkingFolder, "", "", false, true))
        failures.push_back(DesktopShortcutFailedText);
    return failures;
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

void TForm1::Timer1Timer(ui::Object* /*Sender*/) {
    Timer1->SetEnabled(false);
    if (SequenceRunning) return; // a tick armed by a paint during the extraction
    const RunningFlag running;

    std::vector<std::string> failures;
    try {
        failures = Install(*Progress);
    } catch (...) {
        // The progress bar stays where the sequence stopped; the rest is alive again.
        Lcours->SetCaption(InterruptedText);
        Lcours->Refresh();
        EnableButtons(*this);
        ui::App.HandleException();
        return;
    }

    Lcours->SetCaption(failures.empty() ? FinishedText : IncompleteText);
    Lcours->Refresh();
    EnableButtons(*this);
    Progress->SetPosition(ProgressFinished);
    Progress->Refresh();
    if (!failures.empty()) ui::App.ShowWarning(JoinLines(failures));
}
