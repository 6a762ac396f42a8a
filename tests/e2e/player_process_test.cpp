// The player as a user starts it: the program itself, as its own process, in an environment that says
// nothing about the web engine's sandbox; on an X server of its own with a scaled screen smaller than its
// layouts; and ended by the system (SIGTERM, SIGHUP, the X server going away at a logout), which keeps
// the run's settings.
#include "tests/support/demo_medium.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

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

namespace {

// An X server of the test's own (Xvfb, `screen` as WxHxD), on a display number it picks itself.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~PrivateXServer() { Stop(); }
    // The server goes away, as it does at the end of a session.
    void Stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    const std::string& Display() const { return m_display; }

    // What the screen shows now, through ffmpeg's X11 grabber.
    QImage Screenshot(const fs::path& png, const std::string& size) const
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-f", "x11grab", "-video_size", QString::fromStdString(size), "-i",
                                QString::fromStdString(m_display), "-frames:v", "1", "-y",
                                QString::fromStdString(png.string())});
        ffmpeg.waitForFinished(20000);
        return QImage(QString::fromStdString(png.string()));
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// How many pixels have exactly the colour of the pages' face.
int PagePixels(const QImage& shot)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == 0x444547 ? 1 : 0;
    return n;
}

// The real player on a private X server, on a small demo medium, with a program folder of its own.
class PlayerOnItsOwnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        medium = std::make_unique<fixture::DemoMedium>(
            "--channels 1 --records 1 --seconds 2 --size 176x144 --span 60 --start '2024-03-15 08:00:00'");
    }
    static void TearDownTestSuite() { medium.reset(); }

    fs::path Home() const { return medium->Home(); }

    // Starts the player on `x` with `scale` (0: none); false when it is not running.
    bool Start(const PrivateXServer& x, int scale = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(x.Display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        if (scale) env.insert("QT_SCALE_FACTOR", QString::number(scale));
        env.insert("KALVO_HOME", QString::fromStdString(Home().string()));
        env.insert("KALVO_MEDIA_ROOTS", QString::fromStdString(medium->Medium().string()));
        env.insert("XDG_STATE_HOME", QString::fromStdString(state.Path().string()));
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(QStringLiteral(KALVO_BIN_DIR "/kalvoplayer"), {});
        return player.waitForStarted(10000);
    }
    // Waits until the screen shows a page of the main window (more than `pixels` of the pages' face).
    bool WaitForPage(const PrivateXServer& x, const std::string& size, int pixels, const std::string& shot)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && player.state() == QProcess::Running) {
            if (PagePixels(x.Screenshot(ShotPath(shot), size)) > pixels) return true;
            QThread::msleep(300);
        }
        return false;
    }
    static fs::path ShotPath(const std::string& name)
    {
        const fs::path dir = fs::path(KALVO_BIN_DIR).parent_path() / "screenshots";
        fs::create_directories(dir);
        return dir / name;
    }
    void TearDown() override
    {
        if (player.state() == QProcess::NotRunning) return;
        player.kill();
        player.waitForFinished(5000);
    }

    static inline std::unique_ptr<fixture::DemoMedium> medium;
    fixture::TempFolder state{"player_process_state_"};
    QProcess player;
};

// Counts the writes that end in a file of `folder` named `name` (closed after writing, or renamed to it).
class WriteCounter {
public:
    WriteCounter(const fs::path& folder, std::string name) : m_name(std::move(name))
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) ::inotify_add_watch(m_fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Count()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len && m_name == e->name) ++m_count;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return m_count;
    }

private:
    int m_fd = -1;
    std::string m_name;
    int m_count = 0;
};

}  // namespace

// On a 1920x1080 screen scaled by 2 (960x540, smaller than every layout) the main window shows its search
// page in the smallest layout, as tall as the screen and scrolling, not a strip of tabs without pages.
TEST_F(PlayerOnItsOwnScreen, AScaledScreenSmallerThanTheLayoutsShowsThePagesInAWindowThatScrolls)
{
    PrivateXServer x("1920x1080x24");
    ASSERT_FALSE(x.Display().empty());
    ASSERT_TRUE(Start(x, 2));
    // The search page at scale 2 covers far more than a quarter of the screen.
    EXPECT_TRUE(WaitForPage(x, "1920x1080", 1920 * 1080 / 4, "scaled-1920x1080-x2.png"))
        << player.readAll().toStdString();
    EXPECT_EQ(player.state(), QProcess::Running);
}

// A logout or `kill` ends the player the ordinary way: the settings of the run (here the language a
// StartupLang.ini chose and the backup folder made at the start) are in Collocate.dat afterwards, written
// once, and the one-shot override is gone. The same when the X server goes away under the player.
TEST_F(PlayerOnItsOwnScreen, SettingsAreSavedOnceWhenTheSystemEndsThePlayer)
{
    for (int end : {SIGTERM, SIGHUP, 0}) {  // 0: the X server ends
        SCOPED_TRACE(end);
        fs::remove(Home() / "Collocate.dat");
        std::ofstream(Home() / "StartupLang.ini") << "[Lang]\nStartupLang=Traditional Chinese\n";
        PrivateXServer x("1280x1024x24");
        ASSERT_FALSE(x.Display().empty());
        ASSERT_TRUE(Start(x));
        ASSERT_TRUE(WaitForPage(x, "1280x1024", 100000, "ended-player.png")) << player.readAll().toStdString();
        WriteCounter writes(Home(), "Collocate.dat");

        if (end) ::kill(pid_t(player.processId()), end);
        else x.Stop();
        ASSERT_TRUE(player.waitForFinished(15000));
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << player.readAll().toStdString();

        std::ifstream in(Home() / "Collocate.dat");
        std::stringstream saved;
        saved << in.rdbuf();
        EXPECT_NE(saved.str().find("Language=\"3\""), std::string::npos) << saved.str();
        EXPECT_NE(saved.str().find("BrowsePath=\"" + (Home() / "BackUpFile").string() + "\""), std::string::npos)
            << saved.str();
        EXPECT_FALSE(fs::exists(Home() / "StartupLang.ini"));
        EXPECT_EQ(writes.Count(), 1);
    }
}
