// The French texts of the install's end; see report.h.
#include "Unit1/report.h"

#include "Unit1/placement.h"

namespace {

// Turns the result of an install into French text, keeping no state between calls.
// FileFailureLines starts from an extraction's result and asks FailureReasonText about each
// failure it names; for a failed write, that function passes the system code on to IoReasonText,
// which looks it up in IoReasons. The texts about the temporary folder and archive call
// IoReasonText directly. BoxText joins finished lines into one string, and EndStatusText
// separately maps the outcome to its status.
constexpr const char* FinishedStatus = "Installation terminée.";
constexpr const char* ZebMissingStatus = "ZEB n'est pas installé.";
constexpr const char* IncompleteStatus = "Installation incomplète.";
constexpr const char* InterruptedStatus = "Installation interrompue.";

// System codes that have a reason of their own beside platform.h's.
constexpr platform::IoResult WinWriteProtect = 19;
constexpr platform::IoResult WinNotReady = 21;
constexpr platform::IoResult WinLockViolation = 33;
constexpr platform::IoResult WinHandleDiskFull = 39;
constexpr platform::IoResult WinDiskFull = 112;
constexpr platform::IoResult WinInvalidName = 123;
constexpr platform::IoResult WinNameTooLong = 206;

struct IoReason {
    platform::IoResult code;
    const char* text;
};

// Searched from the top, so the first row with a code wins. Several codes may share one text. The
// texts are fragments without a capital or full stop, because callers place them after " : " and
// sometimes carry the sentence on behind them.
constexpr IoReason IoReasons[] = {
    {platform::IoFileNotFound, "fichier introuvable"},
    {platform::IoPathNotFound, "dossier introuvable"},
    {platform::IoTooManyOpenFiles, "trop de fichiers ouverts"},
    {platform::IoAccessDenied, "accès refusé"},
    {WinWriteProtect, "disque protégé en écriture"},
    {WinNotReady, "disque non prêt"},
    {platform::IoSharingViolation, "le fichier est utilisé par un autre programme"},
    {WinLockViolation, "le fichier est utilisé par un autre programme"},
    {WinHandleDiskFull, "disque plein"},
    {platform::IoFileExists, "un fichier de ce nom existe déjà"},
    {platform::IoDiskFull, "disque plein"},
    {WinDiskFull, "disque plein"},
    {WinInvalidName, "nom de fichier incorrect"},
    {platform::IoAlreadyExists, "un fichier de ce nom existe déjà"},
    {WinNameTooLong, "nom trop long"},
};

// `one` and `many` bring their own leading space: 1 with " autre." gives "1 autre.", 3 with "
// autres." gives "3 autres.". Zero would take `many`, but both calls are reached only with a count
// above zero.
std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}


}  // namespace

const char* const ArchiveUnreadableText =
    "L'archive à installer n'a pas pu être lue : aucun fichier n'a été installé.";
const char* const StartMenuShortcutFailedText = "Le raccourci du menu Démarrer n'a pas pu être créé.";
const char* const DesktopShortcutFailedText = "Le raccourci du bureau n'a pas pu être créé.";
const char* const ZebMissingText = "Le programme ZEB n'est pas installé sur cet ordinateur.";
const char* const ZebMissingLaunchText =
    "Le programme ZEB n'est pas installé sur cet ordinateur. Installez ZEB pour jouer au quiz Le vandolier.";

std::string EndStatusText(InstallOutcome outcome) {
    switch (outcome) {
        case InstallOutcome::Finished: return FinishedStatus;
        case InstallOutcome::ZebMissing: return ZebMissingStatus;
        case InstallOutcome::Incomplete: return IncompleteStatus;
        // Leaves the switch for the final return, which also covers a value outside the
        // enumeration, so that every path returns a text.
        case InstallOutcome::Interrupted: break;
    }
    return InterruptedStatus;
}

std::string BoxText(const std::vector<std::string>& lines) {
    std::string text;
    // The line break goes before a line, and only once there is text, so the result neither starts
    // nor ends with an added one: "a" and "b" give "a\nb", and no lines give an empty string.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string IoReasonText(platform::IoResult code) {
    for (const IoReason& reason : IoReasons)
        if (reason.code == code) return reason.text;
    // A code without a row is still shown by its number, so the user has something to report.
    return "erreur du système " + std::to_string(code);
}

std::string FailureReasonText(const zipextract::EntryFailure& failure) {
    using Cause = zipextract::EntryFailure::Cause;
    // The cause is tested before the status: for these two it settles the reason alone, and Status
    // and Io are not looked at.
    if (failure.Why == Cause::Skipped) return "nom refusé : il sortirait du dossier du quiz";
    if (failure.Why == Cause::FolderMissing) return "le dossier n'a pas pu être créé";
    switch (failure.Status) {
        case unzip::StatusWriteError:
            // The system code says more than the status, so it is preferred; IoOk means that no
            // system error was recorded, and the general text stands in.
            return failure.Io != platform::IoOk ? IoReasonText(failure.Io) : "écriture impossible";
        case unzip::StatusCrcError: return "contenu endommagé dans l'archive";
        case unzip::StatusReadError: return "l'archive n'a pas pu être lue";
        case unzip::StatusArchiveError: return "archive endommagée";
        case unzip::StatusUnsupported: return "méthode de compression inconnue";
        case unzip::StatusEncrypted: return "fichier chiffré";
        case unzip::StatusAborted: return "extraction interrompue";
        case unzip::StatusBusy: return "une autre extraction était en cours";
        case unzip::StatusOk: break;
    }
    return "erreur inconnue";
}

std::vector<std::string> FileFailureLines(const zipextract::ExtractResult& extracted) {
    std::vector<std::string> lines;
    if (extracted.NotExtracted == 0) return lines;
    lines.push_back(Plural(extracted.NotExtracted, " fichier n'a pas pu être installé :",
                           " fichiers n'ont pas pu être installés :"));
    std::size_t named = 0;
    for (const zipextract::EntryFailure& failure : extracted.Failures) {
        // After the loop, `named` is the smaller of MaxNamedFiles and the number of recorded
        // failures.
        if (named == MaxNamedFiles) break;
        lines.push_back(failure.Name + " : " + FailureReasonText(failure));
        ++named;
    }
    // NotExtracted is the full count, while Failures may hold fewer entries. With 13 files not
    // extracted and 13 recorded, 10 are named and "et 3 autres." follows. The subtraction is
    // unsigned, so it relies on NotExtracted being at least `named`.
    const std::size_t others = extracted.NotExtracted - named;
    if (others != 0)
        lines.push_back(named == 0 ? "aucun n'est lisible dans le répertoire endommagé de l'archive."
                                   : "et " + Plural(others, " autre.", " autres."));
    return lines;
}

std::string QuizWaitsForZebText(const std::string& quizFolder) {
    return "Le quiz est copié dans " + WithoutTrailingSeparator(quizFolder) + " : il sera dans ZEB dès que ZEB sera installé.";
}

std::string TempFolderFailedText(const std::string& folder, platform::IoResult code) {
    // The reason lands in mid-sentence, which is why the full stop opens the next literal.
    return "Le dossier temporaire " + WithoutTrailingSeparator(folder) + " n'est pas utilisable : " + IoReasonText(code) +
           ". Aucun fichier n'a été installé.";
}

std::string TempArchiveFailedText(const std::string& archive, platform::IoResult code) {
    return "Le fichier temporaire " + archive + " n'a pas pu être écrit : " + IoReasonText(code) +
           ". Aucun fichier n'a été installé.";
}
