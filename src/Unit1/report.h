// What the install tells the user at its end, in French: the status line and the lines
// of the one box that says what failed and why, or that ZEB is missing.
//
// A failed file is named (as the archive names it, under the quiz folder) with its
// reason in plain words: what the user can act on ("le fichier est utilisé par un autre
// programme": close the quiz; "accès refusé", "disque plein"), or what was wrong with the
// archive. The box names the first ten and counts the others, so that it always fits on
// the screen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "zipextract/zipextract.h"

// How an install ended, from the best to the worst.
enum class InstallOutcome {
    Finished,     // every file and both shortcuts in place
    ZebMissing,   // every file in place; ZEB is not installed, so no shortcut was made
    Incomplete,   // something could not be installed; the rest was
    Interrupted   // the install could not go on: nothing or not all was tried
};

// What an install tells at its end: how it ended, and the box's lines (none: no box).
struct InstallReport {
    InstallOutcome Outcome = InstallOutcome::Finished;
    std::vector<std::string> Lines;
};

// What the status line shows at the end.
std::string EndStatusText(InstallOutcome outcome);

// The box's text: its lines, one below the other.
std::string BoxText(const std::vector<std::string>& lines);

// Why a system call on a file failed, for a person: "accès refusé", "disque plein"...
std::string IoReasonText(platform::IoResult code);
// Why an entry did not come out.
std::string FailureReasonText(const zipextract::EntryFailure& failure);

// The lines that tell which files of an extraction did not come out: the count, then
// "name : reason" for each of the first MaxNamedFiles, then how many more. None when
// every file came out.
constexpr std::size_t MaxNamedFiles = 10;
std::vector<std::string> FileFailureLines(const zipextract::ExtractResult& extracted);

// Every text of the box, fixed, in one place.
extern const char* const ArchiveUnreadableText;
extern const char* const StartMenuShortcutFailedText;
extern const char* const DesktopShortcutFailedText;
extern const char* const ZebMissingText;          // the box's first line when ZEB is missing
extern const char* const ZebMissingLaunchText;    // LANCER's box when ZEB is missing
// The box's line that says where the quiz went while ZEB is missing.
std::string QuizWaitsForZebText(const std::string& quizFolder);
// The box of an install that could not make its temporary archive: in the temporary
// folder `folder`, or as the file `archive`.
std::string TempFolderFailedText(const std::string& folder, platform::IoResult code);
std::string TempArchiveFailedText(const std::string& archive, platform::IoResult code);
