// The player as a user starts it: the program itself, as its own process, in an environment that says
// nothing about the web engine's sandbox.
#include "tests/support/demo_medium.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <unistd.h>

// Run as root, the player switches the map engine's sandbox off at its start and says so once; for any
// other user it says nothing. Either way it starts and keeps running.
TEST(PlayerProcess, SaysOnceThatItRunsTheMapWithoutItsSandboxOnlyForRoot)
{
    fixture::DemoMedium medium("--channels 1 --records 1 --seconds 2 --size 176x144 --span 60 "
                               "--start '2024-03-15 08:00:00'");
    ASSERT_TRUE(medium.Made());
    fixture::TempFolder state("player_process_state_");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_DISABLE_SANDBOX");
    env.insert("KALVO_HOME", QString::fromStdString(medium.Home().string()));
    env.insert("KALVO_MEDIA_ROOTS", QString::fromStdString(medium.Medium().string()));
    env.insert("XDG_STATE_HOME", QString::fromStdString(state.Path().string()));

    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QStringLiteral(KALVO_BIN_DIR "/kalvoplayer"), {});
    ASSERT_TRUE(player.waitForStarted(10000));
    QByteArray out;
    const bool root = ::geteuid() == 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < (root ? 15000 : 3000) && player.state() == QProcess::Running &&
           !(root && out.contains("sandbox"))) {
        player.waitForReadyRead(100);
        out += player.readAllStandardOutput();
    }
    player.waitForFinished(1500);  // a player that is going to die has done so by now
    out += player.readAllStandardOutput();
    EXPECT_EQ(player.state(), QProcess::Running) << "the player ended: " << out.toStdString();
    EXPECT_EQ(out.count("sandbox"), root ? 1 : 0) << out.toStdString();
    player.terminate();
    if (!player.waitForFinished(5000)) {
        player.kill();
        player.waitForFinished(5000);
    }
}
