// Reading a secret from the terminal: /dev/tty with echo switched off for the read, so
// that the password shows nowhere, whatever the standard streams are redirected to.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr std::size_t MaxSecretLine = 1024;  // longer lines are cut there

void WriteAll(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

bool EnvironmentSecret(const char* name, Secret& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = Secret(text, std::strlen(text));
    return true;
}

bool ReadSecretLine(const char* prompt, Secret& line) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    // Echo goes off before the prompt shows, so that nothing typed after it is echoed; and
    // without discarding input, so that nothing typed is lost.
    struct termios saved;
    const bool haveModes = tcgetattr(tty, &saved) == 0;
    if (haveModes) {
        struct termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        quiet.c_lflag |= ICANON;
        tcsetattr(tty, TCSANOW, &quiet);
    }
    WriteAll(tty, prompt);
    char buffer[MaxSecretLine];
    std::size_t length = 0;
    bool ended = false;  // a line end was read
    for (;;) {
        char c;
        const ssize_t got = read(tty, &c, 1);
        if (got <= 0) break;
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        if (length < sizeof buffer) buffer[length++] = c;
    }
    if (haveModes) tcsetattr(tty, TCSANOW, &saved);
    WriteAll(tty, "\n");
    close(tty);
    line = Secret(buffer, length);
    WipeMemory(buffer, sizeof buffer);
    return ended;
}

}  // namespace platform
