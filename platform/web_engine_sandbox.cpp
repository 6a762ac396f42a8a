/*
 * Sets the environment variable only for user 0 and only when it is absent, so a value already
 * there, even an empty one, is kept.
 */
#include "platform/web_engine_sandbox.h"

#include "platform/diagnostics.h"

#include <cstdlib>

namespace websandbox {

namespace {
constexpr const char* kVariable = "QTWEBENGINE_DISABLE_SANDBOX";
}

bool PrepareForUser(uid_t effectiveUser)
{
    if (effectiveUser != 0 || std::getenv(kVariable)) return false;
    if (::setenv(kVariable, "1", 1) != 0) return false;
    diagnostics::Print("running as root: the map's web engine starts without its sandbox\n");
    return true;
}

}  // namespace websandbox
