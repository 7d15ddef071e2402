// The install sequence, run by the window's timer one interval after a paint.
//
// It writes the payload that the program carries as its "ZIP" resource to "Zip.dat" in
// the temporary folder, extracts it into the quiz folder, deletes it, makes the Start-menu
// and desktop shortcuts, and then shows the end: progress 100, the final status, the
// buttons alive. It asks nothing and reports nothing but the failures that stop it: the
// temporary archive is written in the raising mode, so a failure there shows the run
// time's I/O error in the standard error box and leaves the window as it was. Folder
// creation, deletion and extraction results are dropped on purpose: a later step (or the
// next run) makes up for them, and the user could do nothing about them anyway.
//
// The engine pumps the thread's messages while it extracts, so a paint during the
// extraction can arm the timer and its tick can arrive inside the running sequence. Such
// a tick is dropped (it only disarms the timer): the running sequence already does all
// that a second one would do, with the same payload into the same folder, and running
// it once more afterwards would only rewrite every file and shortcut for nothing. A
// paint after the end still runs the sequence again, as it always has.
#include <cstdint>
#include <string>

#include "Raccourcis/Raccourcis.h"
#include "Unit1/Unit1.h"
#include "platform/platform.h"
#include "platform/winshell.h"
#include "setup/resource.h"
#include "zipextract/zipextract.h"

namespace {

// ---- Settings of the sequence -------------------------------------------------------------

constexpr const char* QuizFolder = "C:\\Program files\\ZEB\\Le vandolier\\";
constexpr const char* TempArchiveName = "Zip.dat";

constexpr const char* ShortcutName = "ZEB";
constexpr const char* ShortcutTarget = "C:\\program files\\zeb\\zeb.exe";
constexpr const char* ShortcutWorkingFolder = "C:\\program files\\zeb\\";
constexpr const char* StartMenuGroup = "programmes\\ZEB";
constexpr const char* FinishedText = "Installation termin\xE9" "e.";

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

// Writes `size` bytes to `name` (created or emptied), raising platform::IoError on the
// first failure. The file is closed whether or not the write went through; a failed
// write is reported before a failed close.
void WriteArchive(const std::string& name, const void* bytes, std::uint32_t size) {
    platform::FileHandle file = platform::NoFile;
    if (const platform::IoResult opened = platform::CreateWrite(name.c_str(), file); opened != platform::IoOk)
        throw platform::IoError(opened);
    std::uint32_t written = 0;
    const platform::IoResult wrote = platform::Write(file, bytes, size, written);
    const platform::IoResult closed = platform::Close(file);
    if (wrote != platform::IoOk) throw platform::IoError(wrote);
    if (closed != platform::IoOk) throw platform::IoError(closed);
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

    platform::MakeFolder(QuizFolder); // an existing or unreachable folder: step 7 sees to it

    const std::string programName = FileNamePart(platform::ProgramPath());
    const platform::ModuleHandle module = platform::GetModuleHandle(programName.c_str());
    const std::string archiveName = TempFolder() + TempArchiveName;

    const std::uintptr_t payload = platform::FindResource(module, IDR_PAYLOAD, PayloadResourceType);
    const void* payloadBytes = platform::LoadResource(module, payload);
    const std::uint32_t payloadSize = platform::SizeofResource(module, payload);
    WriteArchive(archiveName, payloadBytes, payloadSize);

    zipextract::ExtractArchive(archiveName, QuizFolder);
    Progress->SetPosition(ProgressExtracted);
    Progress->Refresh();
    platform::DeleteFile(archiveName.c_str());

    Raccourcis::CreateShortcut(ShortcutName, ShortcutTarget, "", ShortcutWorkingFolder, "", StartMenuGroup, true,
                               false);
    Progress->SetPosition(ProgressStartMenuShortcut);
    Progress->Refresh();
    Raccourcis::CreateShortcut(ShortcutName, ShortcutTarget, "", ShortcutWorkingFolder, "", "", false, true);

    Lcours->SetCaption(FinishedText);
    Lcours->Refresh();
    Lancer->SetEnabled(true);
    Site->SetEnabled(true);
    Quitter->SetEnabled(true);
    Mail->SetEnabled(true);
    Progress->SetPosition(ProgressFinished);
    Progress->Refresh();
}
