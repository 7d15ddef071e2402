// Registration with the engine (extension.h), in a file of its own: only the programs that
// register something link it.
#include "unzip/extension.h"

#include "unzip/registered.h"
#include "unzip/unzip.h"

namespace unzip {

void RegisterMethod(std::uint16_t Method, MethodRoutine Routine) {
    if (Method <= MaxRegisteredMethod) RegisteredMethods[Method] = Routine;
}

void RegisterDecryption(DecryptionStarter Starter) {
    RegisteredDecryption = Starter;
}

bool DecryptionSupported() {
    return RegisteredDecryption != nullptr;
}

}  // namespace unzip
