// The tick count, the key state, the message queue and the progress receivers on Linux.
//
// There are no windows here, so the roles are played in process: a receiver is a
// handler registered under a made-up handle, a notification is a plain call (as
// synchronous as SendMessage), and the thread's message queue is a queue of callbacks
// that PumpMessages empties. Like a Windows queue read until PeekMessage finds nothing,
// the pump also runs the callbacks that the running ones post, and returns only once the
// queue is empty. The queue belongs to the thread that posts, as a Windows queue does.
#include <errno.h>
#include <time.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/internal.h"
#include "platform/platform.h"

namespace platform {

namespace {

constexpr std::uint64_t MillisecondsPerSecond = 1000;
constexpr std::uint64_t NanosecondsPerMillisecond = 1000000;
// Made-up receiver handles start well away from 0 (NoWindow) and from small numbers
// that a confused caller might pass, such as control ids.
constexpr WindowHandle FirstReceiverHandle = 0x10000;
constexpr WindowHandle ReceiverHandleStep = 4;

thread_local std::deque<std::function<void()>> postedCallbacks;

struct ReceiverTable {
    std::mutex lock;
    std::map<WindowHandle, std::shared_ptr<NotifyHandler>> handlers;
    WindowHandle next = FirstReceiverHandle;
    // Counts the changes to `handlers`, so that a thread can tell that the handler it
    // found last is still the one registered without taking the lock.
    std::atomic<std::uint64_t> changes{0};
};

ReceiverTable& Receivers() {
    static ReceiverTable table;
    return table;
}

// The receiver a thread notified last and what it found for it, valid while the table
// has not changed since. An engine reports several times per entry, always to the same
// receiver: the threads of a program that extracts on several do not meet on the
// table's lock (or on one shared counter) for each report.
struct LastReceiver {
    WindowHandle receiver = NoWindow;
    std::uint64_t changes = 0;
    std::shared_ptr<NotifyHandler> handler;  // empty when the receiver was not found
};
thread_local LastReceiver lastReceiver;

}  // namespace

std::uint32_t internal::SystemTickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * MillisecondsPerSecond +
                             static_cast<std::uint64_t>(now.tv_nsec) / NanosecondsPerMillisecond;
    return static_cast<std::uint32_t>(ms);  // wraps at 2^32 like GetTickCount
}

void Pause(std::uint32_t milliseconds) {
    struct timespec length;
    length.tv_sec = static_cast<time_t>(milliseconds / MillisecondsPerSecond);
    length.tv_nsec = static_cast<long>(milliseconds % MillisecondsPerSecond * NanosecondsPerMillisecond);
    while (nanosleep(&length, &length) != 0 && errno == EINTR) {  // a signal came: sleep the rest
    }
}

// No key is ever down: a terminal program has no key state to poll.
bool internal::SystemKeyDown(int /*virtualKey*/) {
    return false;
}

void PumpMessages(WindowHandle /*dialog: no dialog messages without windows*/) {
    while (!postedCallbacks.empty()) {
        std::function<void()> callback = std::move(postedCallbacks.front());
        postedCallbacks.pop_front();
        if (callback) callback();
    }
}

void PostCallback(std::function<void()> callback) {
    postedCallbacks.push_back(std::move(callback));
}

// The handler is held by a shared pointer so that a receiver destroyed from inside its
// own handler lives until that call returns.
void SendNotify(WindowHandle receiver, std::int16_t id, std::uint16_t* cell) {
    ReceiverTable& table = Receivers();
    LastReceiver& last = lastReceiver;
    if (last.receiver != receiver || last.changes != table.changes.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> hold(table.lock);
        const auto found = table.handlers.find(receiver);
        last.receiver = receiver;
        last.changes = table.changes.load(std::memory_order_relaxed);
        last.handler = found != table.handlers.end() ? found->second : nullptr;
    }
    // A copy, so that the handler lives until it returns even when it destroys its own
    // receiver (or notifies another, which replaces `last`).
    const std::shared_ptr<NotifyHandler> handler = last.handler;
    if (handler && *handler) (*handler)(id, cell);
}

WindowHandle CreateReceiver(NotifyHandler handler) {
    ReceiverTable& table = Receivers();
    const std::lock_guard<std::mutex> hold(table.lock);
    const WindowHandle handle = table.next;
    table.next += ReceiverHandleStep;
    table.handlers.emplace(handle, std::make_shared<NotifyHandler>(std::move(handler)));
    table.changes.fetch_add(1, std::memory_order_release);
    return handle;
}

void DestroyReceiver(WindowHandle receiver) {
    ReceiverTable& table = Receivers();
    const std::lock_guard<std::mutex> hold(table.lock);
    table.handlers.erase(receiver);
    table.changes.fetch_add(1, std::memory_order_release);
}

}  // namespace platform
