// The image component: a GIF picture, animated and transparent over its parent.
//
// The animation runs on a timer of the image's own window: each tick moves the player to
// the next frame and invalidates this window only. Nothing here ever invalidates the
// parent or the form, so the animation is never seen as a paint of the form. Painting
// draws the parent's own surface into an off-screen buffer and the opaque pixels of the
// canvas over it, then copies the result in one go. Above 96 DPI each screen pixel takes
// the picture pixel it falls in (nearest neighbour): sharp blocks, whole at 192 DPI.
#include <algorithm>

#include "ui/win32.h"

namespace ui {

using namespace detail;

namespace {
constexpr UINT_PTR AnimationTimerId = 1;
constexpr std::uint32_t AlphaMask = 0xFF000000u;
constexpr std::uint32_t ColorMask = 0x00FFFFFFu;
}  // namespace

Image::Image(Control& parent, int left, int top) {
    CreateHandle("TImage", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, &parent, {left, top, 0, 0}, "");
}

Image::~Image() {
    if (handle_ != platform::NoWindow) KillTimer(ToHwnd(handle_), AnimationTimerId);
}

bool Image::LoadGif(const std::uint8_t* data, std::size_t size, std::string& error) {
    HWND hwnd = ToHwnd(handle_);
    KillTimer(hwnd, AnimationTimerId);
    player_.reset();
    picture_ = std::make_unique<gif::Picture>();
    if (!gif::Decode(data, size, *picture_, error)) {
        picture_.reset();
        InvalidateRect(hwnd, nullptr, FALSE);
        return false;
    }
    player_ = std::make_unique<gif::Player>(*picture_);
    // Sizes itself to the picture.
    design_.Width = picture_->Width;
    design_.Height = picture_->Height;
    ScaleTo(dpi_);
    InvalidateRect(hwnd, nullptr, FALSE);
    ScheduleNextFrame();
    return true;
}

void Image::ScheduleNextFrame() {
    if (player_ && !player_->Finished())
        SetTimer(ToHwnd(handle_), AnimationTimerId, static_cast<UINT>(player_->CurrentDelayMs()), nullptr);
    else
        KillTimer(ToHwnd(handle_), AnimationTimerId);
}

void Image::Paint() {
    TransparentPaint paint(ToHwnd(handle_));
    const SIZE size = paint.Size();
    GdiFlush();  // the bits below must hold the background before they are changed
    if (player_ && paint.Bits() != nullptr) {
        const auto& canvas = player_->Canvas();
        const int width = std::min<int>(size.cx, Scale(picture_->Width, dpi_));
        const int height = std::min<int>(size.cy, Scale(picture_->Height, dpi_));
        for (int y = 0; y < height; ++y) {
            const int row = std::min<int>(y * DesignDpi / dpi_, picture_->Height - 1);
            for (int x = 0; x < width; ++x) {
                const int column = std::min<int>(x * DesignDpi / dpi_, picture_->Width - 1);
                const gif::Pixel pixel = canvas[static_cast<std::size_t>(row) * picture_->Width + column];
                if (pixel & AlphaMask)
                    paint.Bits()[static_cast<std::size_t>(y) * size.cx + x] = pixel & ColorMask;
            }
        }
    }
}

std::intptr_t Image::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_TIMER:
            if (wParam == AnimationTimerId && player_) {
                player_->Advance();
                InvalidateRect(ToHwnd(handle_), nullptr, FALSE);
                ScheduleNextFrame();
            }
            return 0;
        default:
            return DefaultProc(message, wParam, lParam);
    }
}

}  // namespace ui
