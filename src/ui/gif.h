// GIF pictures: decoding a GIF87a/GIF89a file into its frames, and playing the frames back
// onto a canvas as an animation.
//
// The decoder is portable (no operating-system header) so that it runs and is tested on
// every platform; the window layer only turns the canvas into pixels on the screen. It
// reads the whole file up front and keeps every frame as colour indices, so that playing
// the animation never touches the file again and a damaged file is refused once, with a
// message, before anything is drawn. Sizes are bounded (see MaxPixels) so that a damaged
// header cannot make it ask for absurd amounts of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui::gif {

struct Color {
    std::uint8_t R = 0, G = 0, B = 0;
};

// What happens to a frame's area before the next frame is drawn.
enum class Disposal : std::uint8_t {
    Unspecified = 0,  // treated as Leave
    Leave = 1,        // the frame stays in place
    Background = 2,   // its area goes back to the background (transparent, as browsers do)
    Previous = 3,     // its area goes back to what was there before it
};

struct Frame {
    int Left = 0, Top = 0, Width = 0, Height = 0;  // on the logical screen
    int DelayCs = 0;                               // hundredths of a second, as stored
    Disposal Dispose = Disposal::Unspecified;
    bool HasTransparency = false;
    std::uint8_t TransparentIndex = 0;
    bool Interlaced = false;           // as stored; Pixels are in display order
    std::vector<Color> LocalColors;    // empty when the frame uses the global table
    std::vector<std::uint8_t> Pixels;  // Width * Height colour indices, row by row
};

struct Picture {
    int Width = 0, Height = 0;  // the logical screen
    std::vector<Color> GlobalColors;
    std::uint8_t BackgroundIndex = 0;
    bool HasLoopExtension = false;  // a NETSCAPE2.0 application extension was present
    int LoopCount = 0;              // its repeat count; 0 means for ever
    std::vector<Frame> Frames;
};

// Largest canvas or frame area accepted, in pixels: far beyond any picture a window shows.
constexpr std::size_t MaxPixels = 16u * 1024u * 1024u;

// Decodes a whole GIF file. On failure returns false with a short English message in
// `error` (and `picture` in an unspecified state); never reads outside [data, data+size).
bool Decode(const std::uint8_t* data, std::size_t size, Picture& picture, std::string& error);

// A canvas pixel: 0xAARRGGBB, alpha 0 (fully transparent) or 0xFF.
using Pixel = std::uint32_t;
constexpr Pixel TransparentPixel = 0;

// Plays a decoded picture frame by frame onto a canvas the size of its logical screen,
// applying transparency and each frame's disposal; loops as the picture asks (for ever
// with a loop count of 0, 1 + count plays otherwise, once without the extension).
class Player {
  public:
    explicit Player(const Picture& picture);  // the picture must outlive the player
    // Back to the first frame drawn on an empty (transparent) canvas.
    void Reset();
    // Moves to the next frame; false (and nothing changes) when the last play has ended.
    bool Advance();

    const std::vector<Pixel>& Canvas() const { return canvas_; }
    std::size_t FrameIndex() const { return frame_; }
    // How long the current frame stays, in milliseconds: its delay, or 100 ms for delays of
    // 0 or 1 hundredth, which GIF writers use to mean "as fast as the viewer likes".
    int CurrentDelayMs() const;
    bool Finished() const;

  private:
    void DrawFrame(std::size_t index);
    void DisposeFrame(std::size_t index);

    const Picture& picture_;
    std::vector<Pixel> canvas_;
    std::vector<Pixel> saved_;  // the canvas before a frame whose disposal is Previous
    std::size_t frame_ = 0;
    int playsDone_ = 0;
};

}  // namespace ui::gif
