// kalvoplayer: the player for the media of bus video recorders.
#include "app/PlayerApp.h"
#include "platform/diagnostics.h"
#include "platform/web_engine_sandbox.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char** argv)
{
    websandbox::PrepareForUser(::geteuid());  // before the application object: the map's engine reads it
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the map window embeds a web view
    QApplication app(argc, argv);
    diagnostics::RouteCodecLog();
    CPlayerApp player;
    player.InitInstance(app);
    return player.ExitInstance();
}
