// The run time's messages for I/O results, shared by both backends.
//
// The installer shows these texts in its error box when the raising mode of a file
// operation fails, so they are the French run time's own words, in UTF-8 like every
// other text of the program. Codes without a
// text of their own get the run time's generic "Erreur E/S" line with the number.
#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {

struct KnownMessage {
    IoResult code;
    const char* text;
};

constexpr KnownMessage KnownMessages[] = {
    {IoFileNotFound, "Fichier introuvable"},
    {IoPathNotFound, "Nom de fichier incorrect"},
    {IoTooManyOpenFiles, "Trop de fichiers ouverts"},
    {IoAccessDenied, "Accès au fichier refusé"},
    {IoReadPastEnd, "Lecture au-delà de la fin de fichier"},
    {IoDiskFull, "Disque plein"},
    {IoInvalidNumericInput, "Saisie numérique incorrecte"},
};

}  // namespace

std::string IoErrorMessage(IoResult code) {
    for (const KnownMessage& known : KnownMessages)
        if (known.code == code) return known.text;
    char generic[32];
    std::snprintf(generic, sizeof generic, "Erreur E/S %d", code);
    return generic;
}

}  // namespace platform
