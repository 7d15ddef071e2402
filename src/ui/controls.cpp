// Panel, label, speed button and progress bar.
//
// The label and the speed button are drawn by hand in an off-screen buffer over their
// parent's own painting, which is how they stay "transparent" over the panel while still
// being real windows with their captions as window texts. Their fonts are made with the
// control, again at each change of DPI, and released with it. The progress bar is the system's common control, so
// its position can be read from outside the process (PBM_GETPOS).
#include "ui/win32.h"

namespace ui {

using namespace detail;

namespace {

constexpr DWORD ChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

void FillLine(HDC dc, int left, int top, int width, int height, COLORREF color) {
    RECT rect{left, top, left + width, top + height};
    SetBkColor(dc, color);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// A raised frame of `width` lines: light along the top and left, dark along the bottom and
// right, as a classic 3-D panel edge.
void DrawRaisedFrame(HDC dc, RECT rect, int width) {
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    for (int i = 0; i < width; ++i) {
        const int w = rect.right - rect.left, h = rect.bottom - rect.top;
        if (w <= 0 || h <= 0) return;
        FillLine(dc, rect.left, rect.top, w - 1, 1, light);
        FillLine(dc, rect.left, rect.top, 1, h - 1, light);
        FillLine(dc, rect.left, rect.bottom - 1, w, 1, dark);
        FillLine(dc, rect.right - 1, rect.top, 1, h, dark);
        InflateRect(&rect, -1, -1);
    }
}

}  // namespace

// ---- Panel -------------------------------------------------------------------------------------

Panel::Panel(Control& parent, const Bounds& bounds, int bevelWidth, Color color)
    : bevelWidth_(bevelWidth), color_(color) {
    CreateHandle("TPanel", ChildStyle | WS_CLIPCHILDREN, 0, &parent, bounds, "");
}

void Panel::PaintBackground(std::uintptr_t dcValue) {
    HDC dc = reinterpret_cast<HDC>(dcValue);
    const SIZE size = ClientSize(ToHwnd(handle_));
    RECT rect{0, 0, size.cx, size.cy};
    FillLine(dc, 0, 0, size.cx, size.cy, Resolve(color_));
    DrawRaisedFrame(dc, rect, Scale(bevelWidth_, dpi_));
}

std::intptr_t Panel::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PRINTCLIENT:
            PaintBackground(wParam);
            return 0;
        case WM_PAINT: {
            PaintScope paint(ToHwnd(handle_));
            PaintBackground(reinterpret_cast<std::uintptr_t>(paint.Dc()));
            return 0;
        }
        default:
            return DefaultProc(message, wParam, lParam);
    }
}

// ---- Text control ------------------------------------------------------------------------------

TextControl::~TextControl() {
    DeleteObject(reinterpret_cast<HFONT>(fontHandle_));
}

void TextControl::ScaleTo(int dpi) {
    Control::ScaleTo(dpi);
    DeleteObject(reinterpret_cast<HFONT>(fontHandle_));
    fontHandle_ = reinterpret_cast<std::uintptr_t>(MakeFont(font_, dpi));
}

std::uint32_t TextControl::TextColor(bool enabled) const {
    if (!ContrastTheme()) return Resolve(font_.Color);
    return GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
}

// ---- Label -------------------------------------------------------------------------------------

Label::Label(Control& parent, const Bounds& bounds, const Font& font, Alignment alignment,
             const std::string& caption)
    : TextControl(font), alignment_(alignment) {
    CreateHandle("TLabel", ChildStyle, 0, &parent, bounds, caption);
    fontHandle_ = reinterpret_cast<std::uintptr_t>(MakeFont(font_, dpi_));
}

void Label::Paint() {
    HWND hwnd = ToHwnd(handle_);
    TransparentPaint paint(hwnd);
    const SIZE size = paint.Size();
    HDC dc = paint.Dc();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TextColor());
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(fontHandle_));
    RECT rect{0, 0, size.cx, size.cy};
    const std::wstring text = Utf16(WindowText(hwnd));
    const UINT align = alignment_ == Alignment::Center ? DT_CENTER : DT_LEFT;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, align | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, oldFont);
}

std::intptr_t Label::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SETTEXT: {
            const std::intptr_t result = DefaultProc(message, wParam, lParam);
            InvalidateRect(ToHwnd(handle_), nullptr, FALSE);
            return result;
        }
        default:
            return DefaultProc(message, wParam, lParam);
    }
}

// ---- Speed button ------------------------------------------------------------------------------

SpeedButton::SpeedButton(Control& parent, const Bounds& bounds, const Font& font, const std::string& caption)
    : TextControl(font) {
    CreateHandle("TSpeedButton", ChildStyle | WS_DISABLED | WS_TABSTOP, 0, &parent, bounds, caption);
    fontHandle_ = reinterpret_cast<std::uintptr_t>(MakeFont(font_, dpi_));
}

void SpeedButton::Click() {
    if (IsWindowEnabled(ToHwnd(handle_)) && OnClick) OnClick(this);
}

void SpeedButton::Paint() {
    HWND hwnd = ToHwnd(handle_);
    TransparentPaint paint(hwnd);
    const SIZE size = paint.Size();
    HDC dc = paint.Dc();
    RECT rect{0, 0, size.cx, size.cy};
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    if (enabled && (hot_ || pressed_))
        DrawEdge(dc, &rect, pressed_ ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    if (GetFocus() == hwnd) {
        RECT focus = rect;
        InflateRect(&focus, -2, -2);
        DrawFocusRect(dc, &focus);
    }
    if (pressed_) OffsetRect(&rect, 1, 1);

    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(fontHandle_));
    const std::wstring text = Utf16(WindowText(hwnd));
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (enabled || ContrastTheme()) {  // a contrast theme's grey text reads as it is
        SetTextColor(dc, TextColor(enabled));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    } else {  // engraved, as disabled captions are drawn
        RECT light = rect;
        OffsetRect(&light, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &light, format);
        SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    }
    SelectObject(dc, oldFont);
}

// The system routes a click to the window under the pointer when the click is taken from
// the queue, not when it is made: a click made on the greyed button while the program
// was busy would reach the button once it is enabled. Its message time, the moment it
// was made, tells it apart. Ticks compare by signed difference, as they wrap; a click in
// the very tick of the enabling counts, as no person could tell it from a later one.
bool SpeedButton::MadeWhileEnabled(std::uint32_t messageTime) const {
    return static_cast<std::int32_t>(messageTime - enabledAt_) >= 0;
}

std::intptr_t SpeedButton::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, SystemCursor(IDC_HAND)));
            return TRUE;
        case WM_MOUSEMOVE:
            OnMouseMove();
            return 0;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            return 0;
        case WM_LBUTTONDOWN:
            OnButtonDown();
            return 0;
        case WM_LBUTTONUP:
            OnButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_CAPTURECHANGED:
            OnCaptureLost();
            return 0;
        case WM_ENABLE:
            OnEnable(wParam != 0);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Redraw();
            return 0;
        case WM_KEYDOWN:  // Enter and Space press it; the form has the other keys
            if (wParam == VK_RETURN || wParam == VK_SPACE)
                Click();
            else
                SendMessageW(GetAncestor(ToHwnd(handle_), GA_ROOT), message, wParam, lParam);
            return 0;
        case WM_SETTEXT: {
            const std::intptr_t result = DefaultProc(message, wParam, lParam);
            Redraw();
            return result;
        }
        default:
            return DefaultProc(message, wParam, lParam);
    }
}

void SpeedButton::Redraw() {
    InvalidateRect(ToHwnd(handle_), nullptr, FALSE);
}

// The pointer came over the button: it lights up, and the system is asked to say when the
// pointer leaves.
void SpeedButton::OnMouseMove() {
    if (hot_) return;
    hot_ = true;
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, ToHwnd(handle_), 0};
    TrackMouseEvent(&track);
    Redraw();
}

void SpeedButton::OnMouseLeave() {
    hot_ = false;
    Redraw();
}

void SpeedButton::OnButtonDown() {
    HWND hwnd = ToHwnd(handle_);
    if (!IsWindowEnabled(hwnd) || !MadeWhileEnabled(GetMessageTime())) return;
    pressed_ = true;
    SetCapture(hwnd);
    Redraw();
}

// A click is a press and a release both on the enabled button.
void SpeedButton::OnButtonUp(int x, int y) {
    HWND hwnd = ToHwnd(handle_);
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    Redraw();
    const POINT point{x, y};
    RECT client{};
    GetClientRect(hwnd, &client);
    if (wasPressed && PtInRect(&client, point)) Click();
}

void SpeedButton::OnCaptureLost() {
    if (!pressed_) return;
    pressed_ = false;
    Redraw();
}

void SpeedButton::OnEnable(bool enabled) {
    if (!enabled) hot_ = pressed_ = false;
    if (enabled) enabledAt_ = GetTickCount();
    Redraw();
}

// ---- Progress bar ------------------------------------------------------------------------------

ProgressBar::ProgressBar(Control& parent, const Bounds& bounds, int min, int max) {
    HWND hwnd = CreateWindowExW(0, PROGRESS_CLASSW, L"", ChildStyle, bounds.Left, bounds.Top, bounds.Width,
                                bounds.Height, ToHwnd(parent.Handle()), nullptr, Instance(), nullptr);
    if (hwnd == nullptr) throw std::runtime_error("Impossible de créer la barre de progression");
    AdoptHandle(FromHwnd(hwnd));
    design_ = bounds;
    ScaleTo(parent.Dpi());
    SendMessageW(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
    SendMessageW(hwnd, PBM_SETPOS, static_cast<WPARAM>(min), 0);
}

int ProgressBar::Position() const {
    return static_cast<int>(SendMessageW(ToHwnd(handle_), PBM_GETPOS, 0, 0));
}

void ProgressBar::SetPosition(int position) {
    SendMessageW(ToHwnd(handle_), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

}  // namespace ui
