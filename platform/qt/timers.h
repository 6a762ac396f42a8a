// Numbered timers of a window: SetTimer(id, ms) starts or restarts timer `id`, KillTimer stops it; each
// expiry calls the owner's handler with the id on the owner's (UI) thread.
#pragma once

#include <QObject>

#include <functional>
#include <map>

class QTimer;

class WindowTimers : public QObject {
public:
    explicit WindowTimers(std::function<void(int id)> handler, QObject* parent = nullptr);

    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    bool IsRunning(int id) const;

private:
    std::function<void(int)> m_handler;
    std::map<int, QTimer*> m_timers;
};
