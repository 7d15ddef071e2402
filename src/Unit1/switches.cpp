// The installer's switches and exit statuses; see switches.h.
#include "Unit1/switches.h"

namespace {

// The argument without its leading "/" or "-", in capitals; empty when it has neither.
std::string SwitchName(const char* argument) {
    // An empty argument fails both tests on its terminating zero, so it yields an empty name as
    // well.
    if (argument[0] != '/' && argument[0] != '-') return std::string();
    std::string name;
    // Only one leading character is dropped: "/s" becomes "S", but "--silent" becomes "-SILENT",
    // which matches no switch.
    for (const char* c = argument + 1; *c != '\0'; ++c)
        name += *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    return name;
}

}  // namespace

Switches ReadSwitches(int count, const char* const* arguments) {
    Switches switches;
    for (int i = 0; i < count; ++i) {
        const std::string name = SwitchName(arguments[i]);
        // Each argument is read even after an unknown one, so a later silent switch still counts:
        // "/X /Y /S" sets Silent and leaves Unknown at "/X", kept as typed for the help box.
        if (name == "S" || name == "SILENT" || name == "VERYSILENT" || name == "SUPPRESSMSGBOXES")
            switches.Silent = true;
        else if (name == "?")
            switches.Help = true;
        else if (name == "UNINSTALL")
            switches.Uninstall = true;
        else if (switches.Unknown.empty())
            switches.Unknown = arguments[i];
    }
    return switches;
}

ExitStatus ExitStatusOf(InstallOutcome outcome) {
    switch (outcome) {
        case InstallOutcome::Finished:
            return ExitDone;
        case InstallOutcome::ZebMissing:
            return ExitZebMissing;
        case InstallOutcome::Incomplete:
            return ExitIncomplete;
        case InstallOutcome::Interrupted:
            // Shares the final return with any value outside the enumeration.
            break;
    }
    return ExitInterrupted;
}

std::string SwitchesHelpText(const std::string& unknown) {
    std::string text = unknown.empty() ? std::string() : "Option inconnue : " + unknown + "\n\n";
    // The numbers in this text repeat the values of ExitStatus by hand, so a change to either must
    // be made in both.
    return text +
           "setup.exe [option]\n\n"
           "/S, /SILENT, /VERYSILENT, /SUPPRESSMSGBOXES : installe sans fenêtre ni message.\n"
           "/UNINSTALL : retire le quiz (sans question avec /S).\n"
           "/? : affiche cette aide.\n\n"
           "Code de sortie : 0 terminé, 2 incomplet, 3 interrompu, 4 ZEB absent, "
           "5 retrait annulé, 1 option inconnue.";
}
