// Fuzz target: the GIF decoder of the window's logo, and the player that draws its frames.
//
// A picture the decoder accepts must be one the player can draw: every frame's pixels
// fill its rectangle and the canvas is the logical screen. The player is stepped through
// a bounded number of frames (an animation that loops for ever never finishes by itself).
#include <cstdint>
#include <string>

#include "common/fuzz_support.h"
#include "ui/gif.h"

namespace {

constexpr std::size_t MaxPlayerSteps = 64;

void CheckPicture(const ui::gif::Picture& picture) {
    if (picture.Width < 0 || picture.Height < 0) fuzzsupport::Fail("negative screen size");
    const auto screen = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
    if (screen > ui::gif::MaxPixels)
        fuzzsupport::Fail("screen above the limit", static_cast<long long>(screen));
    for (const auto& frame : picture.Frames) {
        if (frame.Width < 0 || frame.Height < 0) fuzzsupport::Fail("negative frame size");
        const auto area = static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
        if (frame.Pixels.size() != area) fuzzsupport::Fail("frame pixels do not fill the frame");
    }
}

void Play(const ui::gif::Picture& picture) {
    ui::gif::Player player(picture);
    const auto screen = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
    for (std::size_t step = 0; step < MaxPlayerSteps; ++step) {
        if (player.Canvas().size() != screen) fuzzsupport::Fail("canvas is not the logical screen");
        if (player.CurrentDelayMs() < 0) fuzzsupport::Fail("negative delay");
        if (!player.Advance()) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ui::gif::Picture picture;
    std::string error;
    if (!ui::gif::Decode(data, size, picture, error)) {
        if (error.empty()) fuzzsupport::Fail("refused without a message");
        return 0;
    }
    CheckPicture(picture);
    if (!picture.Frames.empty()) Play(picture);
    return 0;
}
