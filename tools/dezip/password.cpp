/*
 * Hands out one shared password and replaces it only by a new terminal answer. The mutex stays
 * held while a prompt waits, so other workers block and then find the answer; one still using the
 * old password keeps it alive through its shared pointer.
 */
#include "password.h"

#include <string>

namespace dezip {

namespace {

constexpr const char* PasswordVariable = "DEZIP_PASSWORD";

}  // namespace

PasswordKeeper::PasswordKeeper(const platform::Secret& given, bool haveGiven) {
    platform::Secret fromEnvironment;
    if (haveGiven) {
        current_ = std::make_shared<const platform::Secret>(given.Copy());
        fromTerminal_ = false;
    } else if (platform::EnvironmentSecret(PasswordVariable, fromEnvironment)) {
        current_ = std::make_shared<const platform::Secret>(std::move(fromEnvironment));
        fromTerminal_ = false;
    }
}

// Needs mutex_ held by the caller; without an answer, current_ stays as it was.
Password PasswordKeeper::Ask(const char* why, const std::string& shownName) {
    const std::string prompt = std::string("dezip: ") + why + shownName + ": ";
    platform::Secret answer;
    asked_ = true;
    if (!platform::ReadSecretLine(prompt.c_str(), answer) || answer.Empty()) {
        wrongInRow_ = MaxAsked;  // no terminal, or an empty answer: ask no more
        return nullptr;
    }
    current_ = std::make_shared<const platform::Secret>(std::move(answer));
    return current_;
}

Password PasswordKeeper::ForEntry(const std::string& shownName) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (current_ || !fromTerminal_ || asked_) return current_;
    return Ask("password for ", shownName);
}

Password PasswordKeeper::Renew(const Password& tried, const std::string& shownName) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Pointers are compared, not text, so the same password typed again counts as newer.
    if (current_ && current_ != tried) return current_;  // another worker's newer answer
    // With MaxAsked at 3, counts 0, 1 and 2 still ask and 3 gives nullptr.
    if (!fromTerminal_ || wrongInRow_ >= MaxAsked) return nullptr;
    ++wrongInRow_;
    return Ask("wrong password; password for ", shownName);
}

void PasswordKeeper::Fitted() {
    const std::lock_guard<std::mutex> lock(mutex_);
    wrongInRow_ = 0;
}

}  // namespace dezip
