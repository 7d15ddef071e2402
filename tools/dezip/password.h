// The password of a run: given with -P, else taken from DEZIP_PASSWORD, else asked on the
// terminal, without echo, when the first encrypted entry needs one. A password asked on
// the terminal is asked again when it does not fit an entry (up to MaxAsked times in a
// row); one given on the command line or in the environment is never replaced. Workers
// share one keeper: an entry whose password did not fit takes the one another worker
// asked for meanwhile, and only one of them asks at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace dezip {

using Password = std::shared_ptr<const platform::Secret>;

class PasswordKeeper {
  public:
    // `given`: -P's password, or nothing; DEZIP_PASSWORD is read here.
    PasswordKeeper(const platform::Secret& given, bool haveGiven);

    // The password to try on an encrypted entry (asked on the terminal the first time,
    // with the entry's shown name); nullptr when none can be had.
    Password ForEntry(const std::string& shownName);
    // The password to try after `tried` did not fit the entry: another worker's newer one,
    // or one asked again; nullptr when there is no other.
    Password Renew(const Password& tried, const std::string& shownName);
    // The entry took the password: the count of wrong answers in a row starts again.
    void Fitted();

  private:
    static constexpr int MaxAsked = 3;  // wrong answers in a row before the terminal is left alone
    Password Ask(const char* why, const std::string& shownName);

    std::mutex mutex_;
    Password current_;
    bool fromTerminal_ = true;  // no -P, no DEZIP_PASSWORD
    bool asked_ = false;        // the terminal was asked at least once
    int wrongInRow_ = 0;
};

}  // namespace dezip
