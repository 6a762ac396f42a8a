// User messages between threads and pages. A message carries (msg, wParam, lParam) by value; nothing the
// receiver must free. Receivers are registered under a window handle; posting to a handle whose receiver is
// gone (or never was) fails quietly, so a play thread that outlives its page never touches freed memory.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>

using WindowHandle = int;  // 0 means "no window"
using WPARAM = intptr_t;
using LPARAM = intptr_t;

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_PLAY_RECORD_ITEM = WM_USER + 100;
constexpr uint32_t WM_PLAY_SELECTED_FILE = WM_USER + 102;
constexpr uint32_t WM_PLAY_FILE_RANGE = WM_USER + 103;
constexpr uint32_t WM_PLAY_FILE_END = WM_USER + 104;
constexpr uint32_t WM_TIME_PLAY_STARTED = WM_USER + 105;
constexpr uint32_t WM_TIME_PLAY_RANGE = WM_USER + 111;
constexpr uint32_t WM_STOP_TIME_PLAY = WM_USER + 113;
constexpr uint32_t WM_CUT_BACKUP_RECORD = WM_USER + 117;
constexpr uint32_t WM_CUT_BACKUP_AVI = WM_USER + 118;
constexpr uint32_t WM_MAP_ADD_POINT = WM_USER + 802;
constexpr uint32_t WM_MAP_CLEAR_TRACK = WM_USER + 803;

// Packs two 32-bit integers into one parameter (in place of a pair the sender allocates).
constexpr LPARAM MakeLParam(int32_t first, int32_t second)
{
    return LPARAM((uint64_t(uint32_t(second)) << 32) | uint32_t(first));
}
constexpr int32_t LParamFirst(LPARAM l) { return int32_t(uint32_t(uint64_t(l))); }
constexpr int32_t LParamSecond(LPARAM l) { return int32_t(uint32_t(uint64_t(l) >> 32)); }

class MessageEvent : public QEvent {
public:
    MessageEvent(uint32_t msg, WPARAM w, LPARAM l) : QEvent(Type()), message(msg), wParam(w), lParam(l) {}
    static QEvent::Type Type();

    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// Implemented by whatever receives messages (pages, the main window, test fakes).
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual LPARAM OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Registers `receiver`, which lives on `object`'s thread (normally the UI thread). The returned handle stays
// valid until UnregisterWindow; call that before the receiver is destroyed.
WindowHandle RegisterWindow(QObject* object, MessageReceiver* receiver);
void UnregisterWindow(WindowHandle handle);

// Thread-safe: queues the message for the receiver's thread. False when the handle is not registered.
bool PostMessage(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam);

// Calls the receiver at once; only from the receiver's own thread. Returns its result, or 0 when the handle
// is not registered.
LPARAM SendMessage(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam);
