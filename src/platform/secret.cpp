// Secrets: wiping memory, and the byte buffer that wipes itself.
//
// A plain memset before a free may be left out by the compiler, which sees that nothing
// reads the bytes again; writing through a volatile pointer is a store it must keep.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

void WipeMemory(void* data, std::size_t size) {
    volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

Secret::Secret(const void* data, std::size_t size)
    : bytes_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size) {}

Secret::Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        Wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void Secret::Wipe() {
    WipeMemory(bytes_.data(), bytes_.size());
    bytes_.clear();
}

}  // namespace platform
