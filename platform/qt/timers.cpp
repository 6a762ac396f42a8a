/*
 * Keeps one QTimer per id, made on first use and then only stopped or restarted.
 */
#include "platform/qt/timers.h"

#include <QTimer>

WindowTimers::WindowTimers(std::function<void(int id)> handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

void WindowTimers::SetTimer(int id, int periodMs)
{
    // A new id gets a null slot here; connecting only then keeps a restart from calling the
    // handler twice per expiry.
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { m_handler(id); });
    }
    t->start(periodMs);
}

void WindowTimers::KillTimer(int id)
{
    auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second->stop();
}

bool WindowTimers::IsRunning(int id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}
