// Kalvo Exporter on the command line, as its own process without any display: one line per record on
// standard error, the exit status, the files left behind (judged by ffprobe and gpsbabel), usage errors
// that write nothing, Ctrl-C that removes the record in hand, and a progress line only on a terminal.
#include "converter/command_line.h"
#include "tests/support/avi_probe.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/gpx_probe.h"
#include "tests/support/mp4_probe.h"
#include "tests/support/play_record.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Finished {
    bool exited = false;
    int status = -1;   // exit status when exited
    int signal = 0;    // the signal that ended it otherwise
    std::string out;   // standard output
    std::string err;   // standard error (or the terminal's output)
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The environment of a machine without a screen: no display, no platform plugin chosen.
std::vector<std::string> HeadlessEnvironment(const fs::path& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool drop = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XAUTHORITY=", "KALVO_HOME="})
            drop = drop || v.rfind(name, 0) == 0;
        if (!drop) env.push_back(v);
    }
    env.push_back("KALVO_HOME=" + home.string());
    return env;
}

// The state letter of a process (T: stopped, Z: ended), 0 once it is gone.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && text.size() > paren + 2 ? text[paren + 2] : '\0';
}

// Freezes the process (SIGSTOP), calls `still` once it stands still, and lets it go on. False, without
// the call, when the process has ended.
bool FreezeWhile(pid_t pid, const std::function<void()>& still)
{
    ::kill(pid, SIGSTOP);
    char state = ProcessState(pid);
    for (; state != 'T' && state != 'Z' && state != '\0'; state = ProcessState(pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (state == 'T') still();
    ::kill(pid, SIGCONT);
    return state == 'T';
}

class ExporterCommandLine : public ::testing::Test {
protected:
    // Runs the exporter in `cwd` with `args`; `during` is called while it runs, with its process id and a
    // way to read what it has written to standard error so far. With `terminal`, standard error (and
    // output) go to a pseudo-terminal.
    Finished Run(const std::vector<std::string>& args, const fs::path& cwd,
                 const std::function<void(pid_t, const std::function<std::string()>&)>& during = {},
                 bool terminal = false)
    {
        std::vector<std::string> argvText = {KALVO_BIN_DIR "/kalvoexporter"};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText = HeadlessEnvironment(home.Path());
        std::vector<char*> envp;
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string outPath = (io.Path() / "out").string(), errPath = (io.Path() / "err").string();
        const std::string dir = cwd.string();
        // What an earlier run wrote must not be read as this one's while it starts.
        fs::remove(outPath);
        fs::remove(errPath);

        int master = -1;
        const pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0) _exit(120);
            if (!terminal) {
                const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0 || err < 0) _exit(121);
                ::dup2(out, 1);
                ::dup2(err, 2);
            }
            ::execve(argv[0], argv.data(), envp.data());
            _exit(122);
        }
        Finished f;
        if (pid < 0) return f;
        std::string fromTerminal;
        auto readTerminal = [&] {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                fromTerminal.append(buf, size_t(n));
            }
        };
        if (terminal) ::fcntl(master, F_SETFL, O_NONBLOCK);
        const std::function<std::string()> errSoFar = [&]() -> std::string {
            if (terminal) {
                readTerminal();
                return fromTerminal;
            }
            return fixture::ReadFile(errPath);
        };
        if (during) during(pid, errSoFar);
        int status = 0;
        for (;;) {
            if (terminal) readTerminal();
            const pid_t r = ::waitpid(pid, &status, terminal ? WNOHANG : 0);
            if (r == pid) break;
            if (r < 0) return f;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (terminal) {
            readTerminal();
            ::close(master);
            f.err = fromTerminal;
        } else {
            f.out = fixture::ReadFile(outPath);
            f.err = fixture::ReadFile(errPath);
        }
        f.exited = WIFEXITED(status);
        f.status = f.exited ? WEXITSTATUS(status) : -1;
        f.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return f;
    }

    // A record of real video and voice sound; with `gps`, a fix in every frame.
    std::string Record(const fs::path& path, int frames = 25, bool gps = false)
    {
        fs::create_directories(path.parent_path());
        fixture::PlayRecordOptions o;
        o.width = 176;
        o.height = 144;
        o.frames = frames;
        o.audio = fixture::PlayRecordOptions::Voice;
        o.audioFrames = frames;
        o.sideData = gps;
        fixture::PlayRecord r;
        EXPECT_TRUE(fixture::MakePlayRecord(path.string(), o, &r));
        return path.string();
    }

    // Appends the names r000.kvz .. r(count-1).kvz of `work` to `names`, making those from `firstCopy` on
    // copies of `source`.
    void NameRecords(int count, int firstCopy, const std::string& source, std::vector<std::string>& names)
    {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "r%03d.kvz", i);
            if (i >= firstCopy) fs::copy_file(source, work / name);
            names.push_back(name);
        }
    }

    // The names in a folder, sorted.
    static std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fixture::TempFolder work{"kalvo_cli_"};
    fixture::TempFolder home{"kalvo_cli_home_"};
    fixture::TempFolder io{"kalvo_cli_io_"};
};

}  // namespace

TEST_F(ExporterCommandLine, ConvertsEachRecordAndTellsHowItEnded)
{
    Record(work / "good.kvz");
    Record(work / "broken.kvz", 50);
    fs::resize_file(work / "broken.kvz", fs::file_size(work / "broken.kvz") * 2 / 3);
    std::ofstream(work / "junk.kvz") << std::string(5000, 'j');

    const Finished f = Run({"-o", "out", "good.kvz", "broken.kvz", "junk.kvz", "missing.kvz"}, work);
    ASSERT_TRUE(f.exited) << f.err;
    EXPECT_EQ(f.status, 2) << "a record failed";
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err.find('\r'), std::string::npos) << "no progress line where standard error is no terminal";
    std::vector<std::string> lines = Lines(f.err);
    std::sort(lines.begin(), lines.end());  // several records are converted at once
    ASSERT_EQ(lines.size(), 4u) << f.err;
    EXPECT_EQ(lines[0].rfind("broken.kvz: partial: out/broken.avi (the record breaks off after ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" of 100 frames; the rest is left out)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "good.kvz: done: out/good.avi");
    EXPECT_EQ(lines[2], "junk.kvz: failed: the record cannot be read, or holds nothing that can be written");
    EXPECT_EQ(lines[3], "missing.kvz: failed: the record cannot be read, or holds nothing that can be written");

    EXPECT_EQ(Names(work / "out"), (std::vector<std::string>{"broken.avi", "good.avi"})) << "nothing for a failed record";
    for (const char* name : {"good.avi", "broken.avi"}) {
        SCOPED_TRACE(name);
        const std::string avi = (work / "out" / name).string();
        const avi_probe::Probe p = avi_probe::Read(avi);
        EXPECT_EQ(p.video.codec, "h264");
        EXPECT_EQ(p.audio.codec, "pcm_s16le");
        EXPECT_EQ(avi_probe::DecodeErrors(avi), "");
    }
    EXPECT_EQ(avi_probe::Read((work / "out" / "good.avi").string()).video.packets, 25);
}

// Exit 0 when every record was done, 1 when some were partial; --quiet tells only of those.
TEST_F(ExporterCommandLine, ExitStatusAndQuiet)
{
    Record(work / "a.kvz");
    Record(work / "b.kvz", 50);
    fs::resize_file(work / "b.kvz", fs::file_size(work / "b.kvz") * 2 / 3);
    const Finished done = Run({"a.kvz"}, work);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "a.kvz: done: a.avi\n") << "into the current folder by default";
    const Finished quiet = Run({"--quiet", "-o", "q/", "a.kvz", "b.kvz"}, work);
    EXPECT_EQ(quiet.status, 1);
    const std::vector<std::string> lines = Lines(quiet.err);
    ASSERT_EQ(lines.size(), 1u) << quiet.err;
    EXPECT_EQ(lines[0].rfind("b.kvz: partial: q/b.avi", 0), 0u);
    EXPECT_EQ(Names(work / "q"), (std::vector<std::string>{"a.avi", "b.avi"}));
}

TEST_F(ExporterCommandLine, UsageErrorsWriteNothing)
{
    Record(work / "a.kvz");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--to", "ogg", "a.kvz"}, "--to takes avi, mp4 or gpx, not 'ogg'"},
        {{"a.kvz", "--to"}, "option --to needs a value"},
        {{"-j", "0", "a.kvz"}, "-j takes a number of records to convert at once, 1 to 256, not '0'"},
        {{"-jx", "a.kvz"}, "not 'x'"},
        {{"--frobnicate", "a.kvz"}, "unknown option --frobnicate"},
        {{"-o", "x.gpx", "--to", "avi", "a.kvz"}, "-o x.gpx does not end in .avi as --to asks"},
        {{"-q"}, "no record given"},
        {{"-o", "a", "-o", "b", "a.kvz"}, "option -o is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Finished f = Run(c.args, work);
        EXPECT_TRUE(f.exited);
        EXPECT_EQ(f.status, 64);
        EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
        EXPECT_NE(f.err.find("Try 'kalvoexporter --help'."), std::string::npos) << f.err;
        EXPECT_EQ(Names(work), (std::vector<std::string>{"a.kvz"}));
    }
}

TEST_F(ExporterCommandLine, HelpAndVersion)
{
    const Finished help = Run({"--help"}, work);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, HelpText());
    EXPECT_EQ(help.err, "");
    const Finished version = Run({"a.kvz", "-V"}, work);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Kalvo Exporter 1.0\n");
    EXPECT_TRUE(Names(work).empty());
}

// The GPS track: one file for a record with GPS, read by gpsbabel; a record without says so and leaves
// nothing. -o FILE chooses the target by its extension.
TEST_F(ExporterCommandLine, GpsTracks)
{
    Record(work / "gps.kvz", 10, true);
    Record(work / "plain.kvz", 10, false);
    const Finished f = Run({"--to", "gpx", "gps.kvz", "plain.kvz"}, work);
    EXPECT_EQ(f.status, 2);
    std::vector<std::string> lines = Lines(f.err);
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u) << f.err;
    EXPECT_EQ(lines[0], "gps.kvz: done: gps.gpx");
    EXPECT_EQ(lines[1], "plain.kvz: failed: the record holds no GPS points; nothing written");
    EXPECT_EQ(Names(work), (std::vector<std::string>{"gps.gpx", "gps.kvz", "plain.kvz"}));
    const gpx_probe::Track track = gpx_probe::Read((work / "gps.gpx").string());
    ASSERT_TRUE(track.ok) << track.complaints;
    EXPECT_EQ(track.complaints, "");
    ASSERT_EQ(track.points.size(), 10u);
    EXPECT_NEAR(track.points[0].latitude, 22.552057, 1e-6);  // 2233.1234 N
    EXPECT_NEAR(track.points[0].longitude, 114.059463, 1e-6);  // 11403.5678 E

    const Finished named = Run({"gps.kvz", "-o", "sub/route.GPX"}, work);
    EXPECT_EQ(named.status, 2) << "no folder sub";
    fs::create_directory(work / "sub");
    const Finished named2 = Run({"gps.kvz", "-o", "sub/route.GPX"}, work);
    EXPECT_EQ(named2.status, 0) << named2.err;
    EXPECT_EQ(named2.err, "gps.kvz: done: sub/route.GPX\n");
    EXPECT_EQ(gpx_probe::Read((work / "sub" / "route.GPX").string()).points.size(), 10u);
}

// MP4 for phones and browsers: H.264 and AAC that ffprobe reads and ffmpeg decodes without a word.
TEST_F(ExporterCommandLine, Mp4Files)
{
    Record(work / "a.kvz");
    const Finished f = Run({"--to", "mp4", "-o", "out/", "a.kvz"}, work);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.err, "a.kvz: done: out/a.mp4\n");
    const std::string mp4 = (work / "out" / "a.mp4").string();
    const mp4_probe::Probe p = mp4_probe::Read(mp4);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.video.codec, "h264");
    EXPECT_EQ(p.audio.codec, "aac");
    EXPECT_EQ(p.video.ptsMs.size(), 25u);
    EXPECT_EQ(avi_probe::DecodeErrors(mp4), "");
}

// A name that is taken: into a folder the file gets a number and the earlier one stays; -o FILE names
// exactly that file, which is replaced. MP4 files and GPS tracks alike.
TEST_F(ExporterCommandLine, NamesTakenAreReplacedOnlyWhenNamed)
{
    Record(work / "a.kvz", 25, true);
    struct Case {
        const char* to;
        std::function<size_t(const std::string&)> count;  // pictures or points, as an outside reader finds them
    };
    const Case cases[] = {
        {"mp4", [](const std::string& p) { return size_t(mp4_probe::Read(p).video.decodedFrames); }},
        {"gpx",
         [](const std::string& p) {
             const gpx_probe::Track track = gpx_probe::Read(p);
             EXPECT_TRUE(track.ok);
             EXPECT_EQ(track.complaints, "");
             return track.points.size();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string ext = std::string(".") + c.to, out = std::string("out-") + c.to;
        fs::create_directory(work / out);
        std::ofstream(work / out / ("a" + ext)) << "earlier";
        Finished f = Run({"--to", c.to, "-o", out, "a.kvz"}, work);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(f.err, "a.kvz: done: " + out + "/a_1" + ext + "\n");
        EXPECT_EQ(fixture::ReadFile(work / out / ("a" + ext)), "earlier");
        EXPECT_EQ(c.count((work / out / ("a_1" + ext)).string()), 25u);

        f = Run({"-o", out + "/a" + ext, "a.kvz"}, work);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(f.err, "a.kvz: done: " + out + "/a" + ext + "\n");
        EXPECT_EQ(c.count((work / out / ("a" + ext)).string()), 25u);
        EXPECT_EQ(Names(work / out), (std::vector<std::string>{"a" + ext, "a_1" + ext})) << "no temporaries";
    }
}

// A name that another program takes while the exporter reads the record for it (-o DIR picked it as
// free) is not replaced: that record fails as one whose target cannot be written, the other file keeps
// its bytes, and the other records are done. The moment is found as the Ctrl-C test finds its own: the
// exporter is frozen again and again until, standing still, it has a track under its hidden temporary
// name; the name is taken then, before it moves on.
TEST_F(ExporterCommandLine, ANameTakenWhileTheRecordIsReadIsNotReplaced)
{
    const std::string one = Record(work / "r000.kvz", 1500, true);
    std::vector<std::string> args = {"--to", "gpx", "-j", "1", "-o", "out"};
    NameRecords(12, 1, one, args);
    const fs::path out = work / "out";
    std::string taken;  // the name taken under the exporter's feet
    const Finished f = Run(args, work, [&](pid_t pid, const std::function<std::string()>&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (taken.empty() && std::chrono::steady_clock::now() < until) {
            if (!FreezeWhile(pid, [&] {
                    std::error_code ec;
                    for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
                        const std::string name = it->path().filename().string();
                        if (name.front() != '.' || !name.ends_with(".gpx.part")) continue;
                        taken = name.substr(1, name.size() - 1 - std::strlen(".part"));
                        std::ofstream(out / taken) << "earlier";
                        return;
                    }
                }))
                return;  // the exporter has ended
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_FALSE(taken.empty()) << "no moment with a track part-way was seen";
    ASSERT_TRUE(f.exited) << f.err;
    EXPECT_EQ(f.status, 2) << f.err;
    const std::string record = taken.substr(0, taken.size() - std::strlen(".gpx")) + ".kvz";
    int done = 0;
    for (const std::string& line : Lines(f.err)) {
        if (line.rfind(record + ": ", 0) == 0) {
            EXPECT_EQ(line, record + ": failed: out/" + taken + " cannot be written");
        } else {
            EXPECT_NE(line.find(": done: out/"), std::string::npos) << line;
            ++done;
        }
    }
    EXPECT_EQ(done, 11) << f.err;
    EXPECT_TRUE(fixture::ReadFile(out / taken) == "earlier") << "the other program's file was replaced";
    const std::vector<std::string> names = Names(out);
    EXPECT_EQ(names.size(), 12u) << "no temporaries";
    for (const std::string& name : names) {
        if (name == taken) continue;
        SCOPED_TRACE(name);
        const gpx_probe::Track track = gpx_probe::Read((out / name).string());
        EXPECT_TRUE(track.ok) << track.complaints;
        EXPECT_EQ(track.complaints, "");
        EXPECT_EQ(track.points.size(), 1500u);
    }
}

// An MP4 file that cannot be written to its end (its disk takes no more: a file-size limit the program
// inherits) fails, and leaves neither a file under its name nor its temporary.
TEST_F(ExporterCommandLine, Mp4ThatCannotBeWrittenLeavesNothing)
{
    Record(work / "a.kvz", 250);
    fs::create_directory(work / "out");
    Finished f;
    {
        fixture::FileSizeLimit cap(20 << 10);  // the child inherits it
        ASSERT_TRUE(cap.Active());
        f = Run({"--to", "mp4", "-o", "out", "a.kvz"}, work);
    }
    EXPECT_EQ(f.status, 2) << f.err;
    EXPECT_EQ(f.err, "a.kvz: failed: out/a.mp4 is too large for its disk\n");
    EXPECT_EQ(Names(work / "out"), std::vector<std::string>()) << "no file and no temporary";
}

// Killed while converting to MP4: whatever name it leaves visible holds a whole MP4 file; the record in
// hand is under a hidden temporary name only.
TEST_F(ExporterCommandLine, Mp4KilledHalfWayLeavesNoHalfFileUnderAName)
{
    const std::string one = Record(work / "r000.kvz", 250);
    std::vector<std::string> args = {"--to", "mp4", "-j", "2", "-o", "out"};
    NameRecords(60, 1, one, args);
    const Finished f = Run(args, work, [](pid_t pid, const std::function<std::string()>& err) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (err().find(": done: ") == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid, SIGKILL);
    });
    EXPECT_EQ(f.signal, SIGKILL) << f.err;
    int visible = 0;
    for (const std::string& name : Names(work / "out")) {
        if (name.front() == '.') continue;  // a temporary: the kill gave it no chance to go
        SCOPED_TRACE(name);
        ++visible;
        const std::string mp4 = (work / "out" / name).string();
        EXPECT_EQ(mp4_probe::Read(mp4).video.decodedFrames, 250);
        EXPECT_EQ(avi_probe::DecodeErrors(mp4), "");
    }
    EXPECT_GE(visible, 1);
    EXPECT_LT(visible, 60) << "the run ended before the kill";
}

// The player's correction setting next to the program, and table.txt in the current folder, correct the
// track as they correct the map.
TEST_F(ExporterCommandLine, GpsTrackCorrectedAsThePlayerCorrectsIt)
{
    Record(work / "gps.kvz", 2, true);
    {
        std::ofstream table(work / "table.txt");
        for (int j = 0; j < 450; ++j)
            for (int i = 0; i < 660; ++i)  // every grid point 0.01 degree further north and east
                table << (7201000 + i * 10000) << ' ' << (1001000 + j * 10000) << '\n';
    }
    for (const char* convert : {"0", "1"}) {
        SCOPED_TRACE(convert);
        std::ofstream(home / "Collocate.dat")
            << "<XML><CollocateXML><Collocate ConvertGPS=\"" << convert << "\"/></CollocateXML></XML>";
        const Finished f = Run({"--to", "gpx", "-o", "t.gpx", "gps.kvz"}, work);
        EXPECT_EQ(f.status, 0) << f.err;
        const gpx_probe::Track track = gpx_probe::Read((work / "t.gpx").string());
        ASSERT_EQ(track.points.size(), 2u);
        const double shift = convert[0] == '1' ? 0.01 : 0.0;
        EXPECT_NEAR(track.points[0].latitude, 22.552057 + shift, 3e-5);
        EXPECT_NEAR(track.points[0].longitude, 114.059463 + shift, 3e-5);
    }
}

// Records of one name from two folders get two files; an existing file is not replaced.
TEST_F(ExporterCommandLine, NamesTakenGetANumber)
{
    Record(work / "card1" / "yov00001.kvz");
    Record(work / "card2" / "yov00001.kvz");
    fs::create_directory(work / "out");
    std::ofstream(work / "out" / "yov00001.avi") << "earlier";
    const Finished f = Run({"-j", "1", "-o", "out", "card1/yov00001.kvz", "card2/yov00001.kvz"}, work);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.err, "card1/yov00001.kvz: done: out/yov00001_1.avi\ncard2/yov00001.kvz: done: out/yov00001_2.avi\n");
    EXPECT_EQ(fixture::ReadFile(work / "out" / "yov00001.avi"), "earlier");
}

// Ctrl-C stops at the next frame: the process ends by the signal, every record it tells of is done or
// stopped, the files left are exactly those done, and nothing half-written stays; into AVI and into MP4.
// The signal must find a record part-way through its frames (a record whose frames are all written is
// finished, not stopped), however the machine schedules: once a record is done, the exporter is frozen
// (SIGSTOP) again and again until, standing still, it has a hidden temporary holding less than half of a
// long record; the signal is sent then, before it moves on.
TEST_F(ExporterCommandLine, CtrlCRemovesTheRecordsInHand)
{
    Record(work / "r000.kvz", 10);
    const std::string longOne = Record(work / "r001.kvz", 3000);
    const auto recordBytes = std::uintmax_t(fs::file_size(longOne));
    std::vector<std::string> records;
    NameRecords(12, 2, longOne, records);
    for (const std::string to : {"avi", "mp4"}) {
        SCOPED_TRACE(to);
        const std::string outName = "out-" + to;
        const fs::path out = work / outName;
        std::vector<std::string> args = {"--to", to, "-j", "2", "-o", outName};
        args.insert(args.end(), records.begin(), records.end());
        const auto recordPartWay = [&] {
            std::error_code ec;
            for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                const std::uintmax_t size = it->file_size(ec);
                if (!ec && name.front() == '.' && name.ends_with(".part") && size < recordBytes / 2) return true;
            }
            return false;
        };
        bool signalled = false;
        const Finished f = Run(args, work, [&](pid_t pid, const std::function<std::string()>& err) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!signalled && std::chrono::steady_clock::now() < until) {
                if (err().find(": done: ") != std::string::npos)
                    FreezeWhile(pid, [&] {
                        if (!recordPartWay()) return;
                        ::kill(pid, SIGINT);
                        signalled = true;
                    });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!signalled) ::kill(pid, SIGINT);
        });
        EXPECT_TRUE(signalled) << "no moment with a record part-way was seen";
        EXPECT_FALSE(f.exited);
        EXPECT_EQ(f.signal, SIGINT) << f.err;
        std::vector<std::string> done;
        int stopped = 0;
        const std::string doneIn = ": done: " + outName + "/";
        for (const std::string& line : Lines(f.err)) {
            const size_t at = line.find(doneIn);
            if (at != std::string::npos) done.push_back(line.substr(at + doneIn.size()));
            else if (line.find(": stopped; nothing written") != std::string::npos) ++stopped;
            else EXPECT_EQ(line.rfind("kalvoexporter: interrupted; ", 0), 0u) << line;
        }
        std::sort(done.begin(), done.end());
        ASSERT_LT(done.size(), 12u) << "the run ended before the signal";
        ASSERT_FALSE(done.empty()) << f.err;
        EXPECT_GE(stopped, 1) << f.err;
        EXPECT_EQ(Names(out), done) << "only finished files, and no temporaries";
        EXPECT_EQ(avi_probe::DecodeErrors((out / done.front()).string()), "");
    }
}

TEST_F(ExporterCommandLine, ShowsProgressOnATerminal)
{
    Record(work / "long.kvz", 250);
    std::vector<std::string> args = {"-j", "1", "-o", "out"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "long" + std::to_string(i) + ".kvz";
        if (i > 0) fs::copy_file(work / "long.kvz", work / name);
        args.push_back(i ? name : "long.kvz");
    }
    const Finished f = Run(args, work, {}, true);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.err.find("\rkalvoexporter: "), std::string::npos) << "a progress line";
    EXPECT_NE(f.err.find(" records finished, "), std::string::npos);
    EXPECT_NE(f.err.find("long.kvz: done: out/long.avi"), std::string::npos);
}
