// Starting another program (the restart starts a new copy of the player).
#pragma once

#include <QString>

#include <functional>

namespace process {

// Starts `program` detached, without arguments, in the caller's environment and folder. False when it
// could not be started.
bool StartDetached(const QString& program);

// Tests replace the starter; nullptr restores QProcess::startDetached.
void SetStarter(std::function<bool(const QString&)> starter);

// The path of the running executable.
QString OwnExecutable();

}  // namespace process
