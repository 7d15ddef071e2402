// What the file tests of the platform layer share: a whole file written in one call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platformtest {

inline platform::IoResult WriteWhole(const std::string& path, const std::string& content) {
    platform::FileHandle file = platform::NoFile;
    if (const platform::IoResult r = platform::CreateWrite(path.c_str(), file)) return r;
    std::uint32_t done = 0;
    const platform::IoResult written =
        platform::Write(file, content.data(), static_cast<std::uint32_t>(content.size()), done);
    const platform::IoResult closed = platform::Close(file);
    return written != platform::IoOk ? written : closed;
}

}  // namespace platformtest
