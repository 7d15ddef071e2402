// What the components of the form layer share on Windows: the window procedure that
// forwards messages to their objects, class registration, colours, fonts, and painting
// through an off-screen buffer over the parent's own background (how transparent
// components show what lies under them). Private to the layer.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h> // needs windows.h first
#include <windowsx.h>
// clang-format on

#include <cstdint>
#include <string>

#include "platform/winshell.h"
#include "ui/ui.h"

namespace ui::detail {

using platform::Utf16;
using platform::Utf8;

inline HWND ToHwnd(platform::WindowHandle handle) {
    return reinterpret_cast<HWND>(handle);
}
inline platform::WindowHandle FromHwnd(HWND hwnd) {
    return reinterpret_cast<platform::WindowHandle>(hwnd);
}

// The system's cursors are named by number (IDC_...), the same for both kinds of function.
inline LPCWSTR SystemCursor(LPCSTR id) {
    return reinterpret_cast<LPCWSTR>(id);
}

// Registers (once) a window class whose messages go to the component's WindowProc.
void RegisterComponentClass(const char* className, LPCWSTR cursor);
HINSTANCE Instance();

// A system colour (top bit set) becomes its current value.
COLORREF Resolve(Color color);
// A contrast theme is on: Windows says so, or the theme writes light text on a dark face,
// where the design's navy would not read.
bool ContrastTheme();
// The font at `dpi` pixels per inch.
HFONT MakeFont(const Font& font, int dpi);
// The pixels per inch of the monitor a window is on (of the system for no window, or on
// systems that have no DPI per monitor).
int WindowDpi(HWND hwnd);

// Paints what the parent shows under `child` into `dc` (whose origin is the child's
// client origin).
void PaintParentUnder(HWND child, HDC dc);

// A 32-bit top-down bitmap the size of a client area, drawn into and then copied to the
// screen in one go, so that painting the background first never shows as a flicker.
class OffscreenBuffer {
  public:
    OffscreenBuffer(HDC target, int width, int height);
    ~OffscreenBuffer();
    OffscreenBuffer(const OffscreenBuffer&) = delete;
    OffscreenBuffer& operator=(const OffscreenBuffer&) = delete;

    HDC Dc() const { return dc_; }
    std::uint32_t* Bits() const { return bits_; }  // 0x00RRGGBB, row by row from the top
    void CopyTo(HDC target) const;

  private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    std::uint32_t* bits_ = nullptr;
    int width_, height_;
};

// BeginPaint / EndPaint as a pair that also holds when a handler throws.
class PaintScope {
  public:
    explicit PaintScope(HWND hwnd) : hwnd_(hwnd) { BeginPaint(hwnd_, &ps_); }
    ~PaintScope() { EndPaint(hwnd_, &ps_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return ps_.hdc; }

  private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
};

SIZE ClientSize(HWND hwnd);

// A window's text, in UTF-8.
std::string WindowText(HWND hwnd);

// Adds one to the count a window keeps in the property `name` (counters that outside
// observers read), and removes such a property.
void CountInProperty(HWND hwnd, const char* name);
void RemoveProperty(HWND hwnd, const char* name);

// How a transparent component (label, speed button, image) paints: between BeginPaint and
// EndPaint, into an off-screen buffer of its client area that starts as what the parent
// shows under it; the buffer reaches the screen in one copy when the paint ends.
class TransparentPaint {
  public:
    explicit TransparentPaint(HWND hwnd);
    ~TransparentPaint() { buffer_.CopyTo(paint_.Dc()); }
    TransparentPaint(const TransparentPaint&) = delete;
    TransparentPaint& operator=(const TransparentPaint&) = delete;

    HDC Dc() const { return buffer_.Dc(); }
    std::uint32_t* Bits() const { return buffer_.Bits(); }
    SIZE Size() const { return size_; }

  private:
    PaintScope paint_;
    SIZE size_;
    OffscreenBuffer buffer_;
};

}  // namespace ui::detail
