// The tick count, key state, message pump and progress receivers: what the engine's
// message pump, progress report and abort key rely on, the same on both backends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace platform;

std::uint32_t fakeTicks = 0;
std::uint32_t FakeTicks() {
    return fakeTicks;
}

class TickSourceGuard {
  public:
    TickSourceGuard() { platform::testing::SetTickSource(FakeTicks); }
    ~TickSourceGuard() { platform::testing::SetTickSource(nullptr); }
};

TEST(PlatformTicks, DifferencesWrapAsUnsignedArithmetic) {
    {
        TickSourceGuard guard;
        struct Case {
            std::uint32_t earlier, later, elapsed;
        };
        const Case cases[] = {
            {1000, 31000, 30000},
            {0xFFFFFFF0u, 0x00000010u, 0x20},
            {0xFFFF0000u, 0x00007530u - 0x10000u + 0x10000u, 0x00017530u},
            {0, 0, 0},
        };
        for (const Case& c : cases) {
            fakeTicks = c.earlier;
            const std::uint32_t first = TickCount();
            fakeTicks = c.later;
            const std::uint32_t second = TickCount();
            EXPECT_EQ(static_cast<std::uint32_t>(second - first), c.elapsed)
                << c.earlier << " to " << c.later;
        }
    }
    // The real count moves forward by small steps.
    const std::uint32_t a = TickCount();
    const std::uint32_t b = TickCount();
    EXPECT_LT(static_cast<std::uint32_t>(b - a), 60000u);
}

int keyAsked = 0;
bool OnlyEscapeDown(int virtualKey) {
    keyAsked = virtualKey;
    return virtualKey == 0x1B;
}

TEST(PlatformKeys, KeyDownGoesThroughTheSeam) {
    platform::testing::SetKeySource(OnlyEscapeDown);
    EXPECT_TRUE(KeyDown(0x1B));
    EXPECT_EQ(keyAsked, 0x1B);
    EXPECT_FALSE(KeyDown(0x41));
    EXPECT_EQ(keyAsked, 0x41);
    platform::testing::SetKeySource(nullptr);
#ifndef _WIN32
    EXPECT_FALSE(KeyDown(0x1B));  // no keyboard here
#endif
}

TEST(PlatformReceivers, SendNotifyIsSynchronousAndSeesTheCell) {
    std::vector<std::int16_t> ids;
    std::vector<std::uint16_t> seen;
    const WindowHandle receiver = CreateReceiver([&](std::int16_t id, std::uint16_t* cell) {
        ids.push_back(id);
        seen.push_back(*cell);
        if (*cell == 100) *cell = 0xFFFF;  // the abort answer
    });
    ASSERT_NE(receiver, NoWindow);
    const std::int16_t idsSent[] = {7, -1, -32768, 32767, 0};
    for (std::int16_t id : idsSent) {
        std::uint16_t cell = 42;
        SendNotify(receiver, id, &cell);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.back(), id);  // answered before SendNotify returned
        EXPECT_EQ(cell, 42u);
    }
    std::uint16_t cell = 100;
    SendNotify(receiver, 3, &cell);
    EXPECT_EQ(seen.back(), 100u);
    EXPECT_EQ(cell, 0xFFFFu);

    DestroyReceiver(receiver);
    const std::size_t calls = ids.size();
    SendNotify(receiver, 9, &cell);
    SendNotify(NoWindow, 9, &cell);
    EXPECT_EQ(ids.size(), calls);
}

TEST(PlatformReceivers, ReceiversAreApart) {
    int first = 0, second = 0;
    const WindowHandle a = CreateReceiver([&](std::int16_t id, std::uint16_t*) { first += id; });
    const WindowHandle b = CreateReceiver([&](std::int16_t id, std::uint16_t*) { second += id; });
    ASSERT_NE(a, b);
    std::uint16_t cell = 0;
    SendNotify(a, 1, &cell);
    SendNotify(b, 10, &cell);
    SendNotify(b, 10, &cell);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 20);
    DestroyReceiver(a);
    DestroyReceiver(b);
}

#ifndef _WIN32
// A thread keeps the receiver it notified last: a handler that destroys its own receiver,
// then notifies another (which takes that place), must still run to its end on its own
// state, and the destroyed receiver must answer nothing afterwards.
TEST(PlatformReceivers, AHandlerThatDestroysItsReceiverRunsToItsEnd) {
    int other = 0;
    const WindowHandle second = CreateReceiver([&](std::int16_t id, std::uint16_t*) { other += id; });
    std::vector<std::int16_t> seen;
    WindowHandle first = NoWindow;
    const std::string held(64, 'x');  // state the handler owns, freed with it
    first = CreateReceiver([&, held](std::int16_t id, std::uint16_t*) {
        seen.push_back(id);
        DestroyReceiver(first);
        std::uint16_t cell = 0;
        SendNotify(second, 5, &cell);
        seen.push_back(static_cast<std::int16_t>(held.size()));  // the handler is still whole
    });
    std::uint16_t cell = 0;
    SendNotify(first, 1, &cell);
    SendNotify(first, 2, &cell);
    EXPECT_EQ(seen, (std::vector<std::int16_t>{1, 64}));
    EXPECT_EQ(other, 5);
    const WindowHandle third = CreateReceiver([&](std::int16_t id, std::uint16_t*) { other += 10 * id; });
    EXPECT_NE(third, first);  // handles are never given twice
    SendNotify(third, 1, &cell);
    EXPECT_EQ(other, 15);
    DestroyReceiver(second);
    DestroyReceiver(third);
}
#endif

TEST(PlatformQueue, PostedCallbacksRunAtTheNextPumpInOrder) {
    std::string trace;
    PostCallback([&] {
        trace += 'a';
        PostCallback([&] { trace += 'c'; });  // posted while pumping: runs in the same pump
    });
    PostCallback([&] { trace += 'b'; });
    EXPECT_EQ(trace, "");
    PumpMessages(NoWindow);
    EXPECT_EQ(trace, "abc");
    PumpMessages(NoWindow);
    EXPECT_EQ(trace, "abc");
}

TEST(PlatformQueue, PumpWithADialogStillRunsCallbacks) {
    bool ran = false;
    const WindowHandle receiver = CreateReceiver([](std::int16_t, std::uint16_t*) {});
    PostCallback([&] { ran = true; });
    PumpMessages(receiver);
    EXPECT_TRUE(ran);
    DestroyReceiver(receiver);
}

TEST(PlatformQueue, CallbackCanNotifyAReceiver) {
    std::int16_t got = 0;
    const WindowHandle receiver = CreateReceiver([&](std::int16_t id, std::uint16_t*) { got = id; });
    PostCallback([&] {
        std::uint16_t cell = 0;
        SendNotify(receiver, -12, &cell);
    });
    PumpMessages(NoWindow);
    EXPECT_EQ(got, -12);
    DestroyReceiver(receiver);
}

#ifdef _WIN32
// A receiver that is no receiver of ours (a dialog of the caller's) reads wParam whole:
// the id arrives widened with its sign to the full width of wParam.
WPARAM rawWParam = 0;
LPARAM rawLParam = 0;
LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        rawWParam = wParam;
        rawLParam = lParam;
        *reinterpret_cast<std::uint16_t*>(lParam) = 0xFFFF;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(PlatformReceivers, ForeignWindowSeesTheSignExtendedId) {
    WNDCLASSA info{};
    info.lpfnWndProc = RecordingProcedure;
    info.hInstance = GetModuleHandleA(nullptr);
    info.lpszClassName = "VandolierTestRecorder";
    RegisterClassA(&info);
    const HWND window = CreateWindowExA(0, info.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        info.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    const WindowHandle handle = reinterpret_cast<WindowHandle>(window);
    std::uint16_t cell = 5;
    SendNotify(handle, -2, &cell);
    EXPECT_EQ(rawWParam, static_cast<WPARAM>(~WPARAM{0} - 1));  // all high bits set
    EXPECT_EQ(rawLParam, reinterpret_cast<LPARAM>(&cell));
    EXPECT_EQ(cell, 0xFFFFu);
    SendNotify(handle, 300, &cell);
    EXPECT_EQ(rawWParam, WPARAM{300});
    DestroyWindow(window);
}

// The quit message stops the pump and is posted again, so that the program's own loop
// still ends: a click on QUITTER during an extraction is not lost.
TEST(PlatformQueue, QuitMessageStopsThePumpAndSurvives) {
    bool ran = false;
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0));
    PostCallback([&] { ran = true; });
    PumpMessages(NoWindow);
    EXPECT_FALSE(ran);
    bool quit = false;
    WPARAM code = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            code = msg.wParam;
            break;
        }
        DispatchMessageA(&msg);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(ran);
}
#endif

}  // namespace
