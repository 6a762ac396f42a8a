// kalvoplayer: the player for the media of bus video recorders.
#include "app/PlayerApp.h"
#include "platform/diagnostics.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the map window embeds a web view
    QApplication app(argc, argv);
    diagnostics::RouteCodecLog();
    CPlayerApp player;
    player.InitInstance(app);
    return player.ExitInstance();
}
