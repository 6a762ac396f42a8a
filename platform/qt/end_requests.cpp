#include "platform/qt/end_requests.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may only write to a pipe; the UI thread reads the other end.
int g_pipe[2] = {-1, -1};

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);  // a full pipe holds enough requests
    errno = saved;
}

bool InstallHandlers()
{
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
    return true;
}

}  // namespace

EndRequests::EndRequests(std::function<void()> onEnd, QObject* parent) : QObject(parent), m_onEnd(std::move(onEnd))
{
    if (!InstallHandlers()) return;
    char stale[64];
    while (::read(g_pipe[0], stale, sizeof stale) > 0) {}  // requests from before this object are dropped
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
}

EndRequests::~EndRequests() = default;

void EndRequests::Drain()
{
    char buffer[64];
    bool any = false;
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) any = true;
    if (any && m_onEnd) m_onEnd();
}
