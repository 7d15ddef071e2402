// The form (a borderless top-level window) and its timers.
//
// The form paints nothing of its own when its brush is clear; its OnPaint runs for its own
// WM_PAINT only, never for a child's: the children repaint themselves (the animated image
// included) without touching the form's update region, which is what lets a paint handler
// arm a timer without being re-triggered by the animation. Timers tick on the form's
// window (SetTimer with the timer object as id) and are routed back by that id.
//
// The keys that the focused control does not take reach the form: Tab and the arrows
// move the focus among the enabled tab stops, wherever they lie, in reading order (from
// the top, then from the left), whatever order they were made in; Esc presses the cancel
// button. A change of DPI lays every component
// out again, and a change of the system's colours repaints everything.
#include <algorithm>
#include <climits>

#include "ui/win32.h"

namespace ui {

using namespace detail;

namespace {
constexpr DWORD FormStyle = WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
constexpr DWORD FormExStyle = WS_EX_APPWINDOW;
}  // namespace

// ---- Timer -------------------------------------------------------------------------------------

Timer::Timer(Form& owner) : owner_(owner) {
    owner_.timers_.push_back(this);
}

Timer::~Timer() {
    SetEnabled(false);
    auto& timers = owner_.timers_;
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;  // arming an armed timer keeps its running interval
    HWND hwnd = ToHwnd(owner_.Handle());
    const auto id = reinterpret_cast<UINT_PTR>(this);
    if (enabled) {
        if (SetTimer(hwnd, id, static_cast<UINT>(interval_), nullptr) == 0)
            throw std::runtime_error("Pas assez de timers disponibles");
    } else {
        KillTimer(hwnd, id);
    }
    enabled_ = enabled;
}

void Timer::SetInterval(int milliseconds) {
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    if (enabled_) {  // restart with the new interval
        SetEnabled(false);
        SetEnabled(true);
    }
}

void Timer::Fire() {
    if (!enabled_) return;  // a tick queued before the timer was disarmed
    CountInProperty(ToHwnd(owner_.Handle()), TickCountProperty);
    if (OnTimer) OnTimer(this);
}

// ---- Form --------------------------------------------------------------------------------------

namespace {

// The search for the tab stop after `from` in reading order (from the top, then from the
// left), or before it when keys are negated; the first one is where the order wraps.
struct TabSearch {
    bool backward;
    long long from;
    HWND next = nullptr, first = nullptr;
    long long nextKey = 0, firstKey = 0;
};

long long ReadingKey(HWND hwnd, bool backward) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    const long long key = (rect.top + 0x8000LL) << 16 | (rect.left + 0x8000LL);
    return backward ? -key : key;
}

// Weighs one enabled, visible tab stop for the search that lParam points at.
BOOL CALLBACK WeighTabStop(HWND hwnd, LPARAM lParam) {
    constexpr LONG wanted = WS_TABSTOP | WS_VISIBLE;
    if ((GetWindowLongW(hwnd, GWL_STYLE) & (wanted | WS_DISABLED)) != wanted) return TRUE;
    auto& search = *reinterpret_cast<TabSearch*>(lParam);
    const long long key = ReadingKey(hwnd, search.backward);
    if (key > search.from && (!search.next || key < search.nextKey)) {
        search.next = hwnd;
        search.nextKey = key;
    }
    if (!search.first || key < search.firstKey) {
        search.first = hwnd;
        search.firstKey = key;
    }
    return TRUE;
}

}  // namespace

Form::Form(const char* className, int clientWidth, int clientHeight) {
    CreateHandle(className, FormStyle, FormExStyle, nullptr, {0, 0, clientWidth, clientHeight}, "");
}

Form::~Form() {
    // Children first, newest first, while the form's window still exists.
    while (!components_.empty()) components_.pop_back();
    RemoveProperty(ToHwnd(handle_), Timer::TickCountProperty);
    RemoveProperty(ToHwnd(handle_), PaintCountProperty);
}

void Form::DoCreate() {
    if (OnCreate) OnCreate(this);
}

void Form::Show() {
    HWND hwnd = ToHwnd(handle_);
    RECT frame{0, 0, Scale(design_.Width, dpi_), Scale(design_.Height, dpi_)};
    AdjustWindowRectEx(&frame, FormStyle, FALSE, FormExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
    UpdateWindow(hwnd);
}

std::intptr_t Form::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_ERASEBKGND:
        case WM_PRINTCLIENT:
            if (brushStyle_ == BrushStyle::Solid) PaintBackground(wParam);
            return 1;
        case WM_PAINT: {
            HWND hwnd = ToHwnd(handle_);
            PaintScope paint(hwnd);
            CountInProperty(hwnd, PaintCountProperty);
            if (OnPaint) OnPaint(this);
            return 0;
        }
        case WM_TIMER:
            for (Timer* timer : timers_) {
                if (reinterpret_cast<UINT_PTR>(timer) == wParam) {
                    timer->Fire();
                    break;
                }
            }
            return 0;
        case WM_CLOSE:  // closing the window ends the program, as for any main window
            App.Terminate();
            return 0;
        case WM_KEYDOWN:
            KeyDown(wParam);
            return 0;
        case WM_DPICHANGED: {  // the suggested place, at the form's own size for the DPI
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ScaleTo(LOWORD(wParam));
            SetWindowPos(ToHwnd(handle_), nullptr, suggested->left, suggested->top, Scale(design_.Width, dpi_),
                         Scale(design_.Height, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
            Refresh();
            return 0;
        }
        case WM_SYSCOLORCHANGE:
            Refresh();
            return 0;
        default:
            return DefaultProc(message, wParam, lParam);
    }
}

void Form::ScaleTo(int dpi) {
    dpi_ = dpi;
    for (auto& component : components_) component->ScaleTo(dpi);
}

void Form::KeyDown(std::uintptr_t key) {
    HWND hwnd = ToHwnd(handle_);
    if (key == VK_ESCAPE) {
        if (CancelButton) CancelButton->Click();
        return;
    }
    const bool backward = key == VK_LEFT || key == VK_UP || (key == VK_TAB && GetKeyState(VK_SHIFT) < 0);
    if (key != VK_TAB && key != VK_RIGHT && key != VK_DOWN && !backward) return;
    // From the focused control, or from before the first one when the form has the focus.
    HWND focus = GetFocus();
    TabSearch search{backward, focus != hwnd && IsChild(hwnd, focus) ? ReadingKey(focus, backward) : LLONG_MIN};
    EnumChildWindows(hwnd, &WeighTabStop, reinterpret_cast<LPARAM>(&search));
    // With no enabled tab stop, the focus stays and the keys keep reaching the form.
    if (HWND to = search.next ? search.next : search.first) SetFocus(to);
}

}  // namespace ui
