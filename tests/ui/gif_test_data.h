// The test pictures compiled into the test program, by file name (logo.gif, and the
// files of tests/ui/data: NAME.gif with NAME.rgba, ImageMagick's composed frames).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

const std::map<std::string, std::vector<std::uint8_t>>& GifTestFiles();
