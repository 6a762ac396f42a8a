/*
 * Launches a program through a replaceable function: an empty g_starter means Qt's own detached
 * start, a set one takes over the call and its result.
 */
#include "platform/qt/process.h"

#include <QCoreApplication>
#include <QProcess>

namespace process {

namespace {
std::function<bool(const QString&)> g_starter;
}

bool StartDetached(const QString& program)
{
    if (g_starter) return g_starter(program);
    return QProcess::startDetached(program, {});
}

void SetStarter(std::function<bool(const QString&)> starter) { g_starter = std::move(starter); }

QString OwnExecutable() { return QCoreApplication::applicationFilePath(); }

}  // namespace process
