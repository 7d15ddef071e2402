// Where the tick count and the key state come from: the system (each backend's
// SystemTickCount and SystemKeyDown), unless a test has put a source of its own in its
// place, which is how the engine's abandoned-holder rule and its abort key are tested
// without waiting or pressing keys.
#include <atomic>
#include <cstdint>

#include "platform/internal.h"
#include "platform/platform.h"

namespace platform {

namespace {

std::atomic<std::uint32_t (*)()> tickSource{nullptr};
std::atomic<bool (*)(int)> keySource{nullptr};

}  // namespace

std::uint32_t TickCount() {
    const auto source = tickSource.load();
    return source != nullptr ? source() : internal::SystemTickCount();
}

bool KeyDown(int virtualKey) {
    const auto source = keySource.load();
    return source != nullptr ? source(virtualKey) : internal::SystemKeyDown(virtualKey);
}

namespace testing {

void SetTickSource(std::uint32_t (*source)()) {
    tickSource.store(source);
}
void SetKeySource(bool (*source)(int virtualKey)) {
    keySource.store(source);
}

}  // namespace testing

}  // namespace platform
