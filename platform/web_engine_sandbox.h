// The map's web engine (Chromium) refuses to run its sandbox for root and ends the whole program. Run as
// root (in many containers and live systems), the player starts the engine without its sandbox, as the
// engine allows through its environment; for every other user the sandbox stays on. This must happen
// before the application object exists.
#pragma once

#include <sys/types.h>

namespace websandbox {

// For `effectiveUser` 0 (root): sets QTWEBENGINE_DISABLE_SANDBOX=1 and prints one diagnostic line, unless
// the variable is set already. True when it turned the sandbox off.
bool PrepareForUser(uid_t effectiveUser);

}  // namespace websandbox
