// The form layer: the few window components the installer's window is made of, in the
// shape of a classic form library (application object, form, panel, label, speed button,
// progress bar, image, timer), built directly on the Windows API.
//
// Every visible component is a real child window whose window text is its caption, so
// that accessibility tools and end-to-end tests can read texts, enabled states and the
// progress position from outside the process. Window classes are named after the
// components ("TForm1", "TPanel", "TLabel", "TSpeedButton", "TImage"; the progress bar is
// the system's "msctls_progress32"). Captions and every other text are UTF-8; they reach
// the system's wide-character functions as UTF-16, so they show the same whatever the
// system's code page.
//
// This header includes no operating-system header: window handles are carried as
// platform::WindowHandle, so the units above see only components, events and texts.
// Components belong to their form, which destroys them with itself; event handlers that
// throw are caught where the window message is handled and go to the application's
// standard handler (an error box), so the program goes on.
//
// Layouts are given at 96 pixels per inch and laid out at the DPI of the monitor the form
// is on (the design times the scale): positions, sizes, fonts, bevels and pictures; a
// change of monitor or scale lays everything out again. In a contrast theme, texts take
// the system's colours instead of their design colours. The speed buttons are tab stops:
// Tab and Shift+Tab (and the arrows) move the focus among the enabled ones in reading
// order, Enter and Space press the focused one, Esc presses the form's cancel button when
// it is enabled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "ui/gif.h"

namespace ui {

class Object {
  public:
    virtual ~Object() = default;
    // Lays the component out again at `dpi` pixels per inch; nothing for a windowless one.
    virtual void ScaleTo(int /*dpi*/) {}
};

// The pixels per inch that layouts are designed at, and a design length at `dpi`.
constexpr int DesignDpi = 96;
int Scale(int length, int dpi);

using NotifyEvent = std::function<void(Object* Sender)>;

// Colours as the system's 0x00BBGGRR values; values with the top bit set name a system
// colour (its index in the low byte), as the classic form library does.
using Color = std::uint32_t;
constexpr Color clNavy = 0x00800000;
constexpr Color clRed = 0x000000FF;
constexpr Color clBtnFace = 0x8000000F;     // COLOR_BTNFACE
constexpr Color clWindowText = 0x80000008;  // COLOR_WINDOWTEXT

struct Font {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels, as the system takes it
    ui::Color Color = clWindowText;
    bool Bold = false;
};

struct Bounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

enum class BrushStyle { Solid, Clear };
enum class Alignment { Left, Center };

class Form;

// A component with a window of its own.
class Control : public Object {
  public:
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    platform::WindowHandle Handle() const { return handle_; }
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // Repaints the control at once, before returning.
    void Refresh();

    // Message handling, for the components of this layer (the types are the system's
    // WPARAM, LPARAM and LRESULT at full width).
    virtual std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Draws the control's own background and content into a device context; used by
    // transparent children to show what lies under them.
    virtual void PaintBackground(std::uintptr_t dc);
    // Moves and sizes the window to its design bounds at `dpi`.
    void ScaleTo(int dpi) override;
    int Dpi() const { return dpi_; }

  protected:
    Control() = default;
    // Creates the window at `bounds` (design pixels) scaled to the parent's DPI; `parent`
    // null makes a top-level window, at the DPI of the place it is made in.
    void CreateHandle(const char* className, std::uint32_t style, std::uint32_t exStyle, Control* parent,
                      const Bounds& bounds, const std::string& caption);
    // Takes a window of a system class (its messages stay with the system's procedure).
    void AdoptHandle(platform::WindowHandle handle) { handle_ = handle; }
    std::intptr_t DefaultProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    platform::WindowHandle handle_ = platform::NoWindow;
    Bounds design_{};
    int dpi_ = DesignDpi;

  private:
    friend struct Dispatcher;
};

// A control that draws its caption in a font of its own, made at the control's DPI.
class TextControl : public Control {
  public:
    ~TextControl() override;
    void ScaleTo(int dpi) override;

  protected:
    explicit TextControl(const Font& font) : font_(font) {}
    // The caption's colour: the design's, or in a contrast theme the system's text colour
    // for the place (grey text when `enabled` is false).
    std::uint32_t TextColor(bool enabled = true) const;
    Font font_;
    std::uintptr_t fontHandle_ = 0;
};

class SpeedButton;

class Timer : public Object {
  public:
    explicit Timer(Form& owner);
    ~Timer() override;

    bool Enabled() const { return enabled_; }
    // Arms or disarms the timer. Arming an armed timer changes nothing (the interval is
    // not restarted).
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int milliseconds);
    NotifyEvent OnTimer;

    // Called by the owner window on its tick. Every tick is also counted in the owner
    // window's property TickCountProperty: an outside observer (a test, an accessibility
    // tool) can tell when the timer fired without any help from the handler.
    void Fire();
    static constexpr const char* TickCountProperty = "ui.Timer.Ticks";

  private:
    Form& owner_;
    bool enabled_ = false;
    int interval_ = 1000;
};

class Form : public Control {
  public:
    // A borderless top-level window with the given client size, hidden until Show.
    Form(const char* className, int clientWidth, int clientHeight);
    ~Form() override;

    // Components are owned by the form and destroyed with it, last added first.
    template <class T, class... Args>
    T* Add(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        components_.push_back(std::move(component));
        return raw;
    }

    void SetBrushStyle(BrushStyle style) { brushStyle_ = style; }
    // Shows the window centred on the screen and paints it.
    void Show();

    NotifyEvent OnCreate;
    NotifyEvent OnPaint;  // for the form's own paints only, never for its children's
    // Pressed by Esc while it is enabled.
    SpeedButton* CancelButton = nullptr;

    // Every paint of the form is counted in its window's property PaintCountProperty, so
    // that an outside observer can tell the form's paints from its children's.
    static constexpr const char* PaintCountProperty = "ui.Form.Paints";

    // Runs OnCreate; called once by the application after construction.
    void DoCreate();

    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Every component at `dpi`, the form's own size included.
    void ScaleTo(int dpi) override;

  private:
    friend class Timer;
    void KeyDown(std::uintptr_t key);
    std::vector<std::unique_ptr<Object>> components_;
    std::vector<Timer*> timers_;
    BrushStyle brushStyle_ = BrushStyle::Solid;
};

// A plain surface with a raised bevel.
class Panel : public Control {
  public:
    Panel(Control& parent, const Bounds& bounds, int bevelWidth = 2, Color color = clBtnFace);
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void PaintBackground(std::uintptr_t dc) override;

  private:
    int bevelWidth_;
    Color color_;
};

// A fixed-size line of text drawn over whatever its parent shows (transparent).
class Label : public TextControl {
  public:
    Label(Control& parent, const Bounds& bounds, const Font& font, Alignment alignment,
          const std::string& caption);
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  private:
    void Paint();
    Alignment alignment_;
};

// A flat button: no border until the pointer is over it, hand cursor, OnClick only for a
// click made while it was enabled (not one made while greyed and handled later). Created
// disabled. A tab stop with a dotted focus rectangle; Enter and Space press it, the keys
// it does not take go to its form.
class SpeedButton : public TextControl {
  public:
    SpeedButton(Control& parent, const Bounds& bounds, const Font& font, const std::string& caption);
    NotifyEvent OnClick;
    // Runs OnClick when the button is enabled.
    void Click();
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  private:
    void Paint();
    void Redraw();
    void OnMouseMove();
    void OnMouseLeave();
    void OnButtonDown();
    void OnButtonUp(int x, int y);
    void OnCaptureLost();
    void OnEnable(bool enabled);
    bool MadeWhileEnabled(std::uint32_t messageTime) const;
    bool hot_ = false;      // the pointer is over the button
    bool pressed_ = false;  // the left button went down on it and is still down
    std::uint32_t enabledAt_ = 0;  // tick count when it was last enabled
};

class ProgressBar : public Control {
  public:
    ProgressBar(Control& parent, const Bounds& bounds, int min = 0, int max = 100);
    int Position() const;
    void SetPosition(int position);
};

// Shows a picture; sizes itself to it (at its DPI, each picture pixel drawn as a block of
// whole screen pixels, without blur). A GIF animation plays on a timer of the image's own
// window, which repaints only that window.
class Image : public Control {
  public:
    Image(Control& parent, int left, int top);
    ~Image() override;
    // Takes a GIF file; on a damaged file returns false with the decoder's message and
    // shows nothing.
    bool LoadGif(const std::uint8_t* data, std::size_t size, std::string& error);
    const gif::Picture* Picture() const { return picture_.get(); }
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  private:
    void Paint();
    void ScheduleNextFrame();
    std::unique_ptr<gif::Picture> picture_;
    std::unique_ptr<gif::Player> player_;
};

class Application {
  public:
    // Prepares the common controls and initialises COM for this thread as a
    // single-threaded apartment (uninitialised at the end of Run when it succeeded).
    void Initialize();

    // Creates a form, stores it in `reference` and runs its OnCreate. The first form
    // created is the main form, which Run shows.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        T** slot = &reference;
        clearReferences_.push_back([slot] { *slot = nullptr; });
        Form* raw = form.get();
        forms_.push_back(std::move(form));
        raw->DoCreate();
    }

    // Shows the main form and runs the message loop until Terminate; then destroys the
    // forms and releases COM.
    void Run();
    // Posts the thread's quit message: the loop of Run ends once it is taken.
    void Terminate();

    // The standard handler for an exception that escaped an event handler: OnException
    // when set, otherwise an error box with its message and one OK button. Call from
    // inside a catch block.
    void HandleException();
    void ShowException(const std::string& message);
    // A box with a warning sign, the same title and one OK button: for a failure that
    // the program itself tells, not an exception.
    void ShowWarning(const std::string& message);
    std::function<void(const std::string& message)> OnException;

    // The boxes' title: the one the program set, else the program's file name without
    // its extension.
    std::string Title() const;
    void SetTitle(const std::string& title);

  private:
    void ShowBox(const std::string& message, unsigned style);
    std::string title_;
    std::vector<std::unique_ptr<Form>> forms_;
    std::vector<std::function<void()>> clearReferences_;
    bool comInitialized_ = false;
};

extern Application App;

}  // namespace ui
