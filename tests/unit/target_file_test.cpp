// Files written for the user: under a hidden temporary until complete, never through or over what
// someone left in the folder, and never half-written under their name, also when the writer is killed.
#include "exports/record_copy.h"
#include "exports/record_to_avi.h"
#include "exports/record_to_mp4.h"
#include "platform/fd_io.h"
#include "platform/target_file.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using targetfile::PendingFile;
using targetfile::Replace;

namespace {

bool Write(PendingFile& f, const std::string& bytes) { return fdio::WriteAll(f.Fd(), bytes.data(), bytes.size()); }

bool IsLink(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

}  // namespace

TEST(TargetFile, TheNameAppearsOnlyWhenTheFileIsCompleteAndADiscardLeavesNothing)
{
    fixture::TempFolder dir{"kalvo_target_"};
    fixture::FileSizeLimit limit(1u << 20);
    const std::string final = (dir / "a.kvz").string();
    {
        PendingFile f;
        ASSERT_TRUE(f.Create(final));
        EXPECT_EQ(f.TemporaryPath(), (dir / ".a.kvz.part").string());
        ASSERT_TRUE(Write(f, "frames"));
        EXPECT_FALSE(fs::exists(final)) << "nothing under the name while it is written";
        EXPECT_TRUE(fs::exists(dir / ".a.kvz.part"));
        ASSERT_TRUE(f.Commit());
    }
    EXPECT_EQ(fixture::ReadFile(final), "frames");
    EXPECT_FALSE(fs::exists(dir / ".a.kvz.part"));
    EXPECT_EQ(fs::status(final).permissions() & fs::perms::owner_read, fs::perms::owner_read);

    // Given up, or dropped unfinished: neither name is left.
    for (bool explicitly : {true, false}) {
        {
            PendingFile f;
            ASSERT_TRUE(f.Create((dir / "b.avi").string()));
            ASSERT_TRUE(Write(f, "half"));
            if (explicitly) f.Discard();
        }
        EXPECT_TRUE(fs::is_empty(dir.Path()) || fs::directory_iterator(dir.Path())->path().filename() == "a.kvz");
        EXPECT_FALSE(fs::exists(dir / "b.avi"));
        EXPECT_FALSE(fs::exists(dir / ".b.avi.part"));
    }
}

TEST(TargetFile, ANameTakenByAnyEntryIsNeverWrittenThroughOrReplacedUnlessAgreed)
{
    fixture::TempFolder dir{"kalvo_target_"};
    fixture::TempFolder elsewhere{"kalvo_elsewhere_"};
    fixture::FileSizeLimit limit(1u << 20);
    const fs::path victim = elsewhere / "victim.txt";
    std::ofstream(victim) << "the user's own";
    const fs::path nowhere = elsewhere / "planted.kvz";

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a file", [](const fs::path& p) { std::ofstream(p) << "earlier export"; }},
        {"a dangling link", [&](const fs::path& p) { fs::create_symlink(nowhere, p); }},
        {"a link to a file", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path name = dir / "x.kvz";
        fs::remove_all(name);
        c.plant(name);
        EXPECT_TRUE(targetfile::NameTaken(name.string()));

        PendingFile f;
        errno = 0;
        EXPECT_FALSE(f.Create(name.string(), Replace::Never));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_FALSE(fs::exists(nowhere)) << "nothing made where the link leads";
        EXPECT_EQ(fixture::ReadFile(victim), "the user's own");

        // Agreed: the entry itself is replaced by the new file, never what it leads to. A folder or a pipe
        // is refused at once.
        const fs::file_type type = fs::symlink_status(name).type();
        if (type == fs::file_type::directory || type == fs::file_type::fifo) {
            EXPECT_FALSE(f.Create(name.string(), Replace::Agreed));
            continue;
        }
        ASSERT_TRUE(f.Create(name.string(), Replace::Agreed));
        ASSERT_TRUE(Write(f, "new"));
        ASSERT_TRUE(f.Commit());
        EXPECT_FALSE(IsLink(name));
        EXPECT_EQ(fixture::ReadFile(name), "new");
        EXPECT_FALSE(fs::exists(nowhere));
        EXPECT_EQ(fixture::ReadFile(victim), "the user's own");
    }
    // A folder made under the name meanwhile is not replaced either; the temporary goes.
    fs::remove(dir / "x.kvz");
    PendingFile f;
    ASSERT_TRUE(f.Create((dir / "x.kvz").string(), Replace::Agreed));
    fs::create_directory(dir / "x.kvz");
    EXPECT_FALSE(f.Commit());
    EXPECT_TRUE(fs::is_directory(dir / "x.kvz"));
    EXPECT_FALSE(fs::exists(dir / ".x.kvz.part"));
}

TEST(TargetFile, PlantedTemporariesAndANameTakenMeanwhileChangeNothingOfOthers)
{
    fixture::TempFolder dir{"kalvo_target_"};
    fixture::TempFolder elsewhere{"kalvo_elsewhere_"};
    fixture::FileSizeLimit limit(1u << 20);
    const fs::path nowhere = elsewhere / "planted";
    // A link where the temporary would go, and a stale temporary: another hidden name is used.
    fs::create_symlink(nowhere, dir / ".x.kvz.part");
    std::ofstream(dir / ".x.kvz.1.part") << "stale";
    PendingFile f;
    ASSERT_TRUE(f.Create((dir / "x.kvz").string()));
    EXPECT_EQ(f.TemporaryPath(), (dir / ".x.kvz.2.part").string());
    ASSERT_TRUE(Write(f, "mine"));
    // Someone takes the name before the file is done: it is theirs, the commit fails and cleans up.
    std::ofstream(dir / "x.kvz") << "theirs";
    errno = 0;
    EXPECT_FALSE(f.Commit());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fixture::ReadFile(dir / "x.kvz"), "theirs");
    EXPECT_FALSE(fs::exists(dir / ".x.kvz.2.part"));
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_EQ(fixture::ReadFile(dir / ".x.kvz.1.part"), "stale");

    // The longest name a folder takes still has a temporary.
    const std::string longest(255, 'n');
    ASSERT_TRUE(f.Create((dir / longest).string()));
    ASSERT_TRUE(f.Commit());
    EXPECT_TRUE(fs::exists(dir / longest));
}

// A write that never returns once the file holds some bytes: the process is killed there.
ssize_t WriteThenHang(int fd, const void* buf, size_t n)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        for (;;) ::pause();
    return ::write(fd, buf, n);
}

ssize_t NoKernelCopy(int, loff_t*, int, loff_t*, size_t, unsigned)
{
    errno = EXDEV;
    return -1;
}

TEST(TargetFile, AnExportKilledHalfWayLeavesNoFileUnderItsName)
{
    fixture::TempFolder dir{"kalvo_target_"};
    converter_fixture::Spec spec;
    spec.videoFrames = 100;
    spec.minVideoBytes = 20000;  // more than one chunk of the copy
    const std::vector<uint8_t> record = converter_fixture::Make(spec).builder.Build();
    const std::string source = (dir / "yov00001.kvz").string();
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));

    struct Case {
        const char* name;
        std::function<void(const std::string& target)> run;
    };
    const Case cases[] = {
        {"backup.kvz", [&](const std::string& t) { CopyRecordBytes(source, 0, record.size(), t, 1); }},
        {"backup.avi", [&](const std::string& t) { ConvertRecordToAvi(source, t, {}); }},
        {"backup.mp4", [&](const std::string& t) { ConvertRecordToMp4(source, t, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own: what an earlier case left must not count as this one's start.
        const fs::path out = dir / (std::string("out-") + c.name);
        fs::create_directory(out);
        const std::string final = (out / c.name).string();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            fdio::SetWriteFunction(&WriteThenHang);
            SetCopyRangeFunction(&NoKernelCopy);  // every chunk through the write that hangs
            c.run(final);
            ::_exit(1);
        }
        // The export is half way once the first bytes are in (under whichever name it writes).
        auto started = [&] {
            for (const auto& e : fs::directory_iterator(out))
                if (fs::is_regular_file(e.path()) && fs::file_size(e.path()) > 0) return true;
            return false;
        };
        for (int i = 0; i < 1000 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(started()) << "the export never began";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_FALSE(fs::exists(final)) << "a half file never looks finished";
    }
}
