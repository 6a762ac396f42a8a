// The ways the system asks a running program to end: SIGTERM (a logout, a shutdown, `kill`), SIGHUP (the
// terminal or session that started it went away) and SIGINT (Ctrl+C). Each is turned into a call on the
// UI thread, so the program ends the ordinary way, with its settings saved, instead of dying on the spot.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class EndRequests : public QObject {
public:
    // Calls `onEnd` on the UI thread for every request that arrives while this object lives. The signals
    // stay caught afterwards (the requests are then dropped), so that a second request cannot kill the
    // program halfway through its ordinary end.
    explicit EndRequests(std::function<void()> onEnd, QObject* parent = nullptr);
    ~EndRequests() override;

private:
    void Drain();

    std::function<void()> m_onEnd;
    QSocketNotifier* m_notifier = nullptr;
};
