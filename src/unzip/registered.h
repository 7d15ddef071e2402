// What the registration of a library of further methods and of decryption records
// (extension.cpp) and the entry extractor reads (extract.cpp, where they are defined, so
// that a program that registers nothing links no registration code).
#pragma once

#include "unzip/extension.h"

namespace unzip {

extern MethodRoutine RegisteredMethods[MaxRegisteredMethod + 1];  // by method; nullptr for none
extern DecryptionStarter RegisteredDecryption;                    // nullptr for none

}  // namespace unzip
