// Where the install goes and how programs are started; see placement.h.
#include "Unit1/placement.h"

#include "platform/platform.h"
#include "platform/winshell.h"

namespace {

constexpr const char* ZebFolderName = "ZEB";
constexpr const char* ZebProgramName = "ZEB.exe";
constexpr const char* QuizFolderName = "Le vandolier";
constexpr const char* OpenVerb = "open";
// Only when the system names no program folder at all: where Windows has always had it.
constexpr const char* LastResortProgramFolder = "C:\\Program Files";

// Attributes exist for folders too, so the folder bit is tested as well: a folder named "ZEB.exe"
// does not count as the program.
bool IsFile(const std::string& path) {
    const std::uint32_t attributes = platform::GetAttributes(path.c_str());
    return attributes != platform::InvalidAttributes && (attributes & platform::AttrFolder) == 0;
}

std::string ZebFolderIn(const std::string& programFolder) {
    return programFolder + "\\" + ZebFolderName + "\\";
}

}  // namespace

SystemFacts ReadSystemFacts() {
    SystemFacts facts;
    facts.Elevated = platform::IsElevated();
    facts.ProgramFolders = platform::ProgramFolders();
    facts.IsFile = IsFile;
    return facts;
}

LaunchWay ChooseLaunch(bool elevated) {
    return elevated ? LaunchWay::ThroughShell : LaunchWay::Direct;
}

InstallPlan PlanInstall(const SystemFacts& facts) {
    InstallPlan plan;
    // The first match wins, so the order of ProgramFolders is the order of preference; the break
    // keeps a later folder's ZEB from replacing it.
    for (const std::string& programFolder : facts.ProgramFolders) {
        const std::string program = ZebFolderIn(programFolder) + ZebProgramName;
        // An empty IsFile finds nothing, where calling it would raise std::bad_function_call.
        if (facts.IsFile && facts.IsFile(program)) {
            plan.ZebProgram = program;
            plan.ZebFolder = ZebFolderIn(programFolder);
            break;
        }
    }
    // ZebProgram is still empty here and stays so: only the folder is filled in, so ZebInstalled
    // keeps answering false to RunInstall.
    if (!plan.ZebInstalled())
        plan.ZebFolder = ZebFolderIn(facts.ProgramFolders.empty() ? LastResortProgramFolder
                                                                  : facts.ProgramFolders.front());
    plan.QuizFolder = plan.ZebFolder + QuizFolderName + "\\";
    plan.Shortcuts = facts.Elevated ? Raccourcis::Scope::AllUsers : Raccourcis::Scope::CurrentUser;
    plan.Launch = ChooseLaunch(facts.Elevated);
    return plan;
}

std::string WithoutTrailingSeparator(const std::string& folder) {
    // The empty test comes first because back() needs at least one character. One "\" at most is
    // taken off: "C:\Quiz\" gives "C:\Quiz", and "C:\Quiz" comes back unchanged.
    return !folder.empty() && folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
}

void Launch(LaunchWay way, platform::WindowHandle window, const std::string& file, const std::string& parameters,
            const std::string& folder) {
    // A launch that the shell accepts returns here, so that the direct call below does not start
    // the same file a second time.
    if (way == LaunchWay::ThroughShell &&
        platform::ShellOpenAsUser(OpenVerb, file.c_str(), parameters.c_str(), folder.c_str()))
        return;
    platform::ShellOpen(window, OpenVerb, file.c_str(), parameters.c_str(), folder.c_str());
}
