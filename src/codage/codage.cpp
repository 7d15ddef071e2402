// The stored texts are prepared outside the program: a plain text P becomes the stored
// text T with T[i] = (P[i] + Key[i mod key length]) modulo 256. Undoing it needs no
// table and no state, so the unit is one loop.
#include "codage/codage.h"

namespace codage {

std::string DecodeText(const std::string& Key, const std::string& Text) {
    if (Text.empty()) return {};
    if (Key.empty()) return Text;
    std::string result(Text.size(), '\0');
    std::size_t k = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const auto t = static_cast<unsigned char>(Text[i]);
        const auto key = static_cast<unsigned char>(Key[k]);
        result[i] = static_cast<char>(static_cast<unsigned char>(t - key));
        if (++k == Key.size()) k = 0;
    }
    return result;
}

} // namespace codage
