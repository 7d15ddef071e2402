// The texts of the install's end: every reason a file can fail for, the box that names
// the first ten failures and counts the others, and the statuses.
#include "Unit1/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Cause = zipextract::EntryFailure::Cause;

// Builds a failure with the cause fixed to Engine, so a case needs only the file name, the status
// and, for a write error, the system's error code. Left out, the code is IoOk: no system error is
// known, and the reason has to come from the status alone.
zipextract::EntryFailure EngineFailure(const std::string& name, unzip::ExtractStatus status,
                                       platform::IoResult io = platform::IoOk) {
    return {name, Cause::Engine, status, io};
}

TEST(ReportTest, EveryOutcomeHasItsStatus) {
    EXPECT_EQ(EndStatusText(InstallOutcome::Finished), "Installation terminée.");
    EXPECT_EQ(EndStatusText(InstallOutcome::ZebMissing), "ZEB n'est pas installé.");
    EXPECT_EQ(EndStatusText(InstallOutcome::Incomplete), "Installation incomplète.");
    EXPECT_EQ(EndStatusText(InstallOutcome::Interrupted), "Installation interrompue.");
}

// Each case pairs a failure with its exact sentence. For a write error the system code picks the
// words: 32 and 33 share one sentence, a code without a sentence of its own such as 1392 is shown
// as a number, and IoOk falls back to "écriture impossible". The Skipped and FolderMissing cases
// carry StatusOk and IoOk, so their reason can only come from the cause.
TEST(ReportTest, EveryFailureHasAReasonInPlainFrench) {
    struct Case {
        zipextract::EntryFailure failure;
        const char* reason;
    };
    const Case cases[] = {
        {EngineFailure("a", unzip::StatusWriteError, 32), "le fichier est utilisé par un autre programme"},
        {EngineFailure("a", unzip::StatusWriteError, 33), "le fichier est utilisé par un autre programme"},
        {EngineFailure("a", unzip::StatusWriteError, platform::IoAccessDenied), "accès refusé"},
        {EngineFailure("a", unzip::StatusWriteError, platform::IoDiskFull), "disque plein"},
        {EngineFailure("a", unzip::StatusWriteError, 112), "disque plein"},
        {EngineFailure("a", unzip::StatusWriteError, platform::IoPathNotFound), "dossier introuvable"},
        {EngineFailure("a", unzip::StatusWriteError, 123), "nom de fichier incorrect"},
        {EngineFailure("a", unzip::StatusWriteError, 206), "nom trop long"},
        {EngineFailure("a", unzip::StatusWriteError, 1392), "erreur du système 1392"},
        {EngineFailure("a", unzip::StatusWriteError), "écriture impossible"},
        {EngineFailure("a", unzip::StatusCrcError), "contenu endommagé dans l'archive"},
        {EngineFailure("a", unzip::StatusReadError), "l'archive n'a pas pu être lue"},
        {EngineFailure("a", unzip::StatusArchiveError), "archive endommagée"},
        {EngineFailure("a", unzip::StatusUnsupported), "méthode de compression inconnue"},
        {EngineFailure("a", unzip::StatusEncrypted), "fichier chiffré"},
        {EngineFailure("a", unzip::StatusAborted), "extraction interrompue"},
        {EngineFailure("a", unzip::StatusBusy), "une autre extraction était en cours"},
        {{"..\\a", Cause::Skipped, unzip::StatusOk, platform::IoOk}, "nom refusé : il sortirait du dossier du quiz"},
        {{"d\\", Cause::FolderMissing, unzip::StatusOk, platform::IoOk}, "le dossier n'a pas pu être créé"},
    };
    // Status and code are printed on a mismatch because nearly all cases share the name "a", which
    // would not tell them apart.
    for (const Case& c : cases)
        EXPECT_EQ(FailureReasonText(c.failure), c.reason) << c.failure.Status << " " << c.failure.Io;
}

// Makes a result with `count` named failures and `unlisted` more that appear only in the total.
// WithFailures(2, 3) holds two failures but NotExtracted is 5, which the heading must show,
// leaving 5 - 2 = 3 for the closing line.
zipextract::ExtractResult WithFailures(std::size_t count, std::size_t unlisted = 0) {
    zipextract::ExtractResult result;
    result.ArchiveRead = true;
    // Numbering starts at 1 so that the names match those Named(1, n) produces; the access-denied
    // code likewise matches its "accès refusé".
    for (std::size_t i = 1; i <= count; ++i)
        result.Failures.push_back(EngineFailure("image" + std::to_string(i) + ".jpg", unzip::StatusWriteError,
                                                platform::IoAccessDenied));
    result.NotExtracted = count + unlisted;
    // The same in all cases, whatever the failure count, so a heading that took its number from
    // Entries would fail the checks for 1, 10, 11 and 5 files.
    result.Entries = 23;
    return result;
}

// The lines expected for image`from` to image`to`, both ends included. The wording must stay in
// step with the error code set in WithFailures.
std::vector<std::string> Named(std::size_t from, std::size_t to) {
    std::vector<std::string> lines;
    for (std::size_t i = from; i <= to; ++i) lines.push_back("image" + std::to_string(i) + ".jpg : accès refusé");
    return lines;
}

// Takes `a` by value so it can append to its own copy and return it; the order, heading first and
// then names, is part of what the tests compare.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReportTest, TheBoxNamesTheFirstTenFilesAndCountsTheOthers) {
    EXPECT_TRUE(FileFailureLines(WithFailures(0)).empty());
    EXPECT_EQ(FileFailureLines(WithFailures(1)),
              Join({"1 fichier n'a pas pu être installé :"}, Named(1, 1)));
    // Ten is the limit itself: all are named and no closing line follows. One more, below, adds
    // "et 1 autre." in the singular, and 23 gives 23 - 10 = 13 in the plural.
    EXPECT_EQ(FileFailureLines(WithFailures(10)),
              Join({"10 fichiers n'ont pas pu être installés :"}, Named(1, 10)));
    EXPECT_EQ(FileFailureLines(WithFailures(11)),
              Join(Join({"11 fichiers n'ont pas pu être installés :"}, Named(1, 10)), {"et 1 autre."}));
    EXPECT_EQ(FileFailureLines(WithFailures(23)),
              Join(Join({"23 fichiers n'ont pas pu être installés :"}, Named(1, 10)), {"et 13 autres."}));
    // Entries a damaged directory did not list have no name: they are counted.
    EXPECT_EQ(FileFailureLines(WithFailures(2, 3)),
              Join(Join({"5 fichiers n'ont pas pu être installés :"}, Named(1, 2)), {"et 3 autres."}));
    // With a total but not one name to list, a sentence of its own replaces both the names and the
    // "et N autres." line. The parentheses around the vector keep the commas inside its braces
    // from splitting the macro's arguments.
    EXPECT_EQ(FileFailureLines(WithFailures(0, 4)),
              (std::vector<std::string>{"4 fichiers n'ont pas pu être installés :",
                                        "aucun n'est lisible dans le répertoire endommagé de l'archive."}));
}

TEST(ReportTest, TheBoxSaysWhereTheQuizWaitsAndWhyATemporaryArchiveFailed) {
    // The folder is passed with a trailing backslash and shown without it, as is the temporary
    // folder below. The archive path further down names a file and appears unchanged.
    EXPECT_EQ(QuizWaitsForZebText("C:\\Program Files\\ZEB\\Le vandolier\\"),
              "Le quiz est copié dans C:\\Program Files\\ZEB\\Le vandolier : il sera dans ZEB dès que ZEB sera "
              "installé.");
    EXPECT_EQ(TempFolderFailedText("C:\\users\\Łukasz\\Temp\\", platform::IoPathNotFound),
              "Le dossier temporaire C:\\users\\Łukasz\\Temp n'est pas utilisable : dossier introuvable. Aucun "
              "fichier n'a été installé.");
    EXPECT_EQ(TempArchiveFailedText("C:\\t\\vandolier-ab\\Zip.dat", platform::IoDiskFull),
              "Le fichier temporaire C:\\t\\vandolier-ab\\Zip.dat n'a pas pu être écrit : disque plein. Aucun "
              "fichier n'a été installé.");
    // Newlines go between the lines only, with none after the last.
    EXPECT_EQ(BoxText({"un", "deux", "trois"}), "un\ndeux\ntrois");
    EXPECT_EQ(BoxText({}), "");
}

}  // namespace
