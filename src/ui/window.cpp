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

struct Dispatcher {
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            auto* control = static_cast<Control*>(create->lpCreateParams);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
            control->handle_ = FromHwnd(hwnd);
        }
        auto* control = reinterpret_cast<Control*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (control == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            control->handle_ = platform::NoWindow;
            return DefWindowProcA(hwnd, message, wParam, lParam);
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
    return GetModuleHandleA(nullptr);
}

void RegisterComponentClass(const char* className, LPCSTR cursor) {
    static std::set<std::string> registered;
    if (!registered.insert(className).second) return;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Dispatcher::Procedure;
    windowClass.hInstance = Instance();
    windowClass.hCursor = LoadCursorA(nullptr, cursor);
    windowClass.hIcon = LoadIconA(Instance(), "MAINICON");  // null when the program has none
    windowClass.lpszClassName = className;
    RegisterClassExA(&windowClass);
}

COLORREF Resolve(Color color) {
    constexpr Color SystemColorFlag = 0x80000000u;
    if (color & SystemColorFlag) return GetSysColor(static_cast<int>(color & 0xFF));
    return color;
}

HFONT MakeFont(const Font& font) {
    return CreateFontA(font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, font.Name.c_str());
}

SIZE ClientSize(HWND hwnd) {
    RECT rect{};
    GetClientRect(hwnd, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void PaintParentUnder(HWND child, HDC dc) {
    HWND parent = GetParent(child);
    auto* control = parent ? reinterpret_cast<Control*>(GetWindowLongPtrA(parent, GWLP_USERDATA)) : nullptr;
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

}  // namespace detail

Control::~Control() {
    HWND hwnd = ToHwnd(handle_);
    if (hwnd == nullptr) return;
    if (GetWindowLongPtrA(hwnd, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
}

void Control::CreateHandle(const char* className, std::uint32_t style, std::uint32_t exStyle, Control* parent,
                           const Bounds& bounds, const std::string& caption) {
    RegisterComponentClass(className, IDC_ARROW);
    HWND parentWindow = parent ? ToHwnd(parent->Handle()) : nullptr;
    CreateWindowExA(exStyle, className, caption.c_str(), style, bounds.Left, bounds.Top, bounds.Width,
                    bounds.Height, parentWindow, nullptr, Instance(), this);
    if (handle_ == platform::NoWindow)
        throw std::runtime_error(
            "Impossible de cr\xE9"
            "er la fen\xEA"
            "tre " +
            std::string(className));
}

std::intptr_t Control::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return DefaultProc(message, wParam, lParam);
}

std::intptr_t Control::DefaultProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return DefWindowProcA(ToHwnd(handle_), message, wParam, lParam);
}

void Control::PaintBackground(std::uintptr_t dc) {
    const SIZE size = ClientSize(ToHwnd(handle_));
    RECT rect{0, 0, size.cx, size.cy};
    FillRect(reinterpret_cast<HDC>(dc), &rect, GetSysColorBrush(COLOR_BTNFACE));
}

std::string Control::Caption() const {
    HWND hwnd = ToHwnd(handle_);
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Control::SetCaption(const std::string& caption) {
    SetWindowTextA(ToHwnd(handle_), caption.c_str());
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
