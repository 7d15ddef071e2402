// Unscrambling of the texts the installer keeps only in scrambled form.
#pragma once

#include <string>

namespace codage {

// Each byte of the result is (Text byte - Key byte) modulo 256, the key's letters
// repeating along the text from its first letter. Texts may hold the byte 0 and are
// taken as unsigned bytes. An empty Text gives an empty result; an empty Key gives Text.
std::string DecodeText(const std::string& Key, const std::string& Text);

} // namespace codage
