// The base of every component with a window: creation, the shared window procedure and
// the small painting helpers.
//
// One window procedure serves every class of the layer. The object is handed over in the
// creation parameters and kept in the window's user data, so each message reaches the
// object's own WindowProc from WM_NCCREATE on. That procedure is also the one place where
// an exception leaving an event handler is stopped: it goes to the application's standard
// handler and the message counts as handled, so no exception ever unwinds through the
// system's code.
#include <set>

#include "ui/win32.h"

namespace ui {

using namespace detail;

// Rounded to the nearest pixel, halves away from zero, so that a negative font height
// scales as its size does.
int Scale(int length, int dpi) {
    const int scaled = length * dpi;
    return (scaled + (scaled < 0 ? -DesignDpi / 2 : DesignDpi / 2)) / DesignDpi;
}

namespace {

// Edges are scaled, not sizes, so that controls that meet at design time still meet.
RECT Scaled(const Bounds& bounds, int dpi) {
    return {Scale(bounds.Left, dpi), Scale(bounds.Top, dpi), Scale(bounds.Left + bounds.Width, dpi),
            Scale(bounds.Top + bounds.Height, dpi)};
}

}  // namespace

struct Dispatcher {
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            auto* control = static_cast<Control*>(create->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
            control->handle_ = FromHwnd(hwnd);
        }
        auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (control == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            control->handle_ = platform::NoWindow;
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        try {
            return control->WindowProc(message, wParam, lParam);
        } catch (...) {
            App.HandleException();
            return 0;
        }
    }
};

namespace detail {

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

void RegisterComponentClass(const char* className, LPCWSTR cursor) {
    static std::set<std::string> registered;
    if (!registered.insert(className).second) return;
    const std::wstring name = Utf16(className);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Dispatcher::Procedure;
    windowClass.hInstance = Instance();
    windowClass.hCursor = LoadCursorW(nullptr, cursor);
    windowClass.hIcon = LoadIconW(Instance(), L"MAINICON");  // null when the program has none
    windowClass.lpszClassName = name.c_str();
    RegisterClassExW(&windowClass);
}

COLORREF Resolve(Color color) {
    constexpr Color SystemColorFlag = 0x80000000u;
    if (color & SystemColorFlag) return GetSysColor(static_cast<int>(color & 0xFF));
    return color;
}

// Perceived lightness of a colour, 0 to 2040: green counts most, blue least.
int Lightness(COLORREF color) {
    return 2 * GetRValue(color) + 5 * GetGValue(color) + GetBValue(color);
}

bool ContrastTheme() {
    HIGHCONTRASTW contrast{sizeof contrast, 0, nullptr};
    if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
        (contrast.dwFlags & HCF_HIGHCONTRASTON))
        return true;
    return Lightness(GetSysColor(COLOR_BTNTEXT)) > Lightness(GetSysColor(COLOR_BTNFACE));
}

int WindowDpi(HWND hwnd) {
    // GetDpiForWindow exists from Windows 10 (1607) on; before, the system's DPI is the
    // only one, and the manifest's DPI awareness makes the screen report it unscaled.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32"), "GetDpiForWindow")));
    if (hwnd != nullptr && getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : DesignDpi;
}

HFONT MakeFont(const Font& font, int dpi) {
    return CreateFontW(Scale(font.Height, dpi), 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Utf16(font.Name).c_str());
}

SIZE ClientSize(HWND hwnd) {
    RECT rect{};
    GetClientRect(hwnd, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void PaintParentUnder(HWND child, HDC dc) {
    HWND parent = GetParent(child);
    auto* control = parent ? reinterpret_cast<Control*>(GetWindowLongPtrW(parent, GWLP_USERDATA)) : nullptr;
    if (control == nullptr) {
        const SIZE size = ClientSize(child);
        RECT rect{0, 0, size.cx, size.cy};
        FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    POINT origin{0, 0};
    MapWindowPoints(child, parent, &origin, 1);
    POINT old{};
    SetViewportOrgEx(dc, -origin.x, -origin.y, &old);
    control->PaintBackground(reinterpret_cast<std::uintptr_t>(dc));
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

OffscreenBuffer::OffscreenBuffer(HDC target, int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(target);
    bitmap_ = CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint32_t*>(bits);
    old_ = SelectObject(dc_, bitmap_);
}

OffscreenBuffer::~OffscreenBuffer() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void OffscreenBuffer::CopyTo(HDC target) const {
    BitBlt(target, 0, 0, width_, height_, dc_, 0, 0, SRCCOPY);
}

TransparentPaint::TransparentPaint(HWND hwnd)
    : paint_(hwnd), size_(ClientSize(hwnd)), buffer_(paint_.Dc(), size_.cx, size_.cy) {
    if (size_.cx > 0 && size_.cy > 0) PaintParentUnder(hwnd, buffer_.Dc());
}

std::string WindowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    const int length = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    return Utf8(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

void CountInProperty(HWND hwnd, const char* name) {
    const std::wstring property = Utf16(name);
    const auto count = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, property.c_str()));
    SetPropW(hwnd, property.c_str(), reinterpret_cast<HANDLE>(count + 1));
}

void RemoveProperty(HWND hwnd, const char* name) {
    RemovePropW(hwnd, Utf16(name).c_str());
}

}  // namespace detail

Control::~Control() {
    HWND hwnd = ToHwnd(handle_);
    if (hwnd == nullptr) return;
    if (GetWindowLongPtrW(hwnd, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
}

void Control::CreateHandle(const char* className, std::uint32_t style, std::uint32_t exStyle, Control* parent,
                           const Bounds& bounds, const std::string& caption) {
    RegisterComponentClass(className, SystemCursor(IDC_ARROW));
    HWND parentWindow = parent ? ToHwnd(parent->Handle()) : nullptr;
    design_ = bounds;
    dpi_ = parent ? parent->dpi_ : DesignDpi;
    const RECT r = Scaled(bounds, dpi_);
    CreateWindowExW(exStyle, Utf16(className).c_str(), Utf16(caption).c_str(), style, r.left, r.top,
                    r.right - r.left, r.bottom - r.top, parentWindow, nullptr, Instance(), this);
    if (handle_ == platform::NoWindow) throw std::runtime_error("Impossible de créer la fenêtre " + std::string(className));
    if (parent == nullptr) dpi_ = WindowDpi(ToHwnd(handle_));
}

void Control::ScaleTo(int dpi) {
    dpi_ = dpi;
    const RECT r = Scaled(design_, dpi);
    SetWindowPos(ToHwnd(handle_), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

std::intptr_t Control::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return DefaultProc(message, wParam, lParam);
}

std::intptr_t Control::DefaultProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return DefWindowProcW(ToHwnd(handle_), message, wParam, lParam);
}

void Control::PaintBackground(std::uintptr_t dc) {
    const SIZE size = ClientSize(ToHwnd(handle_));
    RECT rect{0, 0, size.cx, size.cy};
    FillRect(reinterpret_cast<HDC>(dc), &rect, GetSysColorBrush(COLOR_BTNFACE));
}

std::string Control::Caption() const {
    return WindowText(ToHwnd(handle_));
}

void Control::SetCaption(const std::string& caption) {
    SetWindowTextW(ToHwnd(handle_), Utf16(caption).c_str());
}

bool Control::Enabled() const {
    return IsWindowEnabled(ToHwnd(handle_)) != FALSE;
}

void Control::SetEnabled(bool enabled) {
    EnableWindow(ToHwnd(handle_), enabled ? TRUE : FALSE);
}

void Control::Refresh() {
    RedrawWindow(ToHwnd(handle_), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

}  // namespace ui
