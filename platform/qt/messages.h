// User messages between threads and pages. A message carries (msg, wParam, lParam) by value; nothing the
// receiver must free. Receivers are registered under a window handle; posting to a handle whose receiver is
// gone (or never was) fails quietly, so a play thread that outlives its page never touches freed memory.
#pragma once

#include "platform/messages.h"

#include <QEvent>
#include <QObject>

#include <cstdint>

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

// PostMessage (platform/messages.h) delivers through this layer from the first RegisterWindow on.

// Calls the receiver at once; only from the receiver's own thread. Returns its result, or 0 when the handle
// is not registered.
LPARAM SendMessage(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam);
