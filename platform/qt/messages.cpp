/*
 * Maps numeric window handles to receivers and brings messages to them in two ways: posted ones
 * travel as Qt events through a pump object living in the receiver's thread, sent ones call the
 * receiver directly on the caller's thread. One mutex guards the handle map, and it is released
 * before a receiver is called, so a receiver may itself post, send or unregister.
 */
#include "platform/qt/messages.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>
#include <mutex>

namespace {

// Delivers queued messages to the receiver, unless it was unregistered in the meantime.
class MessagePump : public QObject {
public:
    MessagePump(WindowHandle handle, MessageReceiver* receiver) : m_handle(handle), m_receiver(receiver) {}
    bool event(QEvent* e) override;

    WindowHandle m_handle;
    MessageReceiver* m_receiver;
};

struct Registry {
    std::mutex mutex;
    std::map<WindowHandle, MessagePump*> pumps;
    // Handles count up from 1 and are not reused on unregistering, so a stale handle does not
    // reach a later receiver; 0 is never the first one given.
    WindowHandle next = 1;
};

Registry& registry()
{
    static Registry r;
    return r;
}

bool MessagePump::event(QEvent* e)
{
    if (e->type() != MessageEvent::Type()) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto it = registry().pumps.find(m_handle);
        // An event may still arrive between unregistering and the pump's deletion; it is swallowed
        // here.
        if (it == registry().pumps.end() || it->second != this) return true;
    }
    m_receiver->OnMessage(m->message, m->wParam, m->lParam);
    return true;
}

// Queues posted messages as events for the receiver's pump.
class QueuedMessageSink : public MessageSink {
public:
    bool Post(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto it = registry().pumps.find(handle);
        if (it == registry().pumps.end()) return false;
        // Posting under the lock keeps the pump alive: UnregisterWindow must take the same lock to
        // remove it before scheduling its deletion. Qt owns the event from here.
        QCoreApplication::postEvent(it->second, new MessageEvent(msg, wParam, lParam));
        return true;
    }
};

}  // namespace

QEvent::Type MessageEvent::Type()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

WindowHandle RegisterWindow(QObject* object, MessageReceiver* receiver)
{
    static QueuedMessageSink* const sink = new QueuedMessageSink;  // never freed: threads may post at exit
    SetMessageSink(sink);
    auto* pump = new MessagePump(0, receiver);
    // Done before the pump enters the map, so that no message can be queued for it while it still
    // belongs to the calling thread.
    if (object) pump->moveToThread(object->thread());
    std::lock_guard<std::mutex> lock(registry().mutex);
    WindowHandle handle = registry().next++;
    pump->m_handle = handle;
    registry().pumps[handle] = pump;
    return handle;
}

void UnregisterWindow(WindowHandle handle)
{
    MessagePump* pump = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto it = registry().pumps.find(handle);
        if (it == registry().pumps.end()) return;
        pump = it->second;
        registry().pumps.erase(it);
    }
    // Pending events for the pump are dropped with it.
    pump->deleteLater();
}


LPARAM SendMessage(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    MessageReceiver* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto it = registry().pumps.find(handle);
        // An unknown handle answers 0, which a receiver may also return.
        if (it == registry().pumps.end()) return 0;
        receiver = it->second->m_receiver;
    }
    return receiver->OnMessage(msg, wParam, lParam);
}
