// A named pipe (or a folder, or a device) where a file is expected: every reader and writer that opens
// a path a user or a medium names gives its error at once instead of waiting for a writer that never
// comes. Each open runs on a thread of its own; one that hangs fails the test and is then let go by
// opening the pipe's other end, so a fault never blocks the run.
#include "exports/record_copy.h"
#include "platform/avilib.h"
#include "platform/fd_io.h"
#include "recorder/custommp4_read.h"
#include "recorder/disk_index.h"
#include "recorder/event_file.h"
#include "recorder/gps_correction.h"
#include "recorder/key_frame_index.h"
#include "recorder/log_file.h"
#include "recorder/picture_card.h"
#include "recorder/qk_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

// Runs `open` (true when it failed as it should) with a limit of one second.
::testing::AssertionResult FailsWithinASecond(const std::string& pipe, const std::function<bool()>& open)
{
    std::packaged_task<bool()> task(open);
    std::future<bool> result = task.get_future();
    std::thread runner(std::move(task));
    const bool finished = result.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    if (!finished) {
        // Let the hung open go: a peer on each side of the pipe ends any wait, then the thread can end.
        for (int i = 0; i < 200 && result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            if (reader >= 0) ::close(reader);
        }
    }
    runner.join();
    if (!finished) return ::testing::AssertionFailure() << "the open was still waiting after a second";
    if (!result.get()) return ::testing::AssertionFailure() << "the open did not report an error";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(NamedPipe, EveryOpenOfANamedFileRefusesAPipeAtOnce)
{
    fixture::TempFolder dir{"kalvo_pipe_"};
    const std::string pipe = (dir / "pipe.kvz").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const char* p = pipe.c_str();

    struct Case {
        const char* what;
        std::function<bool()> open;
    };
    const Case cases[] = {
        {"QK_FileOpen for reading", [p] { return QK_FileOpen(p, 0, QK_FILE_MODE_READ) == nullptr; }},
        {"QK_FileOpen for writing", [p] { return QK_FileOpen(p, 0, QK_FILE_MODE_WRITE) == nullptr; }},
        {"the container", [p] { return custommp4_open(p, 0, 0) == nullptr; }},
        {"the key-frame index", [p] {
             KeyFrameIndex index;
             return ReadKeyFrameIndex(p, 0, &index, [] { return false; }) == -1;
         }},
        {"the recorder's log", [p] { return read_log_file(p) == -1; }},
        {"an event file", [p] { return !read_events_since(p, 0).has_value(); }},
        {"a picture card", [&pipe] {
             std::vector<PictureEntry> entries;
             return ReadPictureCardFile(pipe, 0, INT32_MAX, entries, u"", u"") == -1;
         }},
        {"a picture export from a card", [&pipe, &dir] {
             PictureEntry entry{};
             entry.card_path = pipe;
             entry.picture_size = 16;
             return !ExportPictureEntry(entry, dir.Path().string());
         }},
        {"the GPS table", [&pipe] { return !LoadGpsCorrectionTableFrom(pipe, 10); }},
        {"a backup's source", [&pipe, &dir] {
             return CopyRecordBytes(pipe, 0, 1000, (dir / "copy.kvz").string(), 0, CopyHooks{}) ==
                    ExportResult::SourceFailed;
         }},
        {"a backup's target", [&pipe, &dir] {
             const std::string source = (dir / "source.kvz").string();
             fdio::UniqueFd made(::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
             return fdio::WriteAll(made.get(), "record", 6) &&
                    CopyRecordBytes(source, 0, 6, pipe, 0, CopyHooks{}) == ExportResult::TargetFailed;
         }},
        {"an AVI target", [p] { return AVI_open_output_file(p) == nullptr; }},
        {"a small file read whole", [p] {
             std::string bytes;
             return !fdio::ReadWholeFile(p, 1 << 20, bytes);
         }},
        {"the helper for writing", [p] { return fdio::OpenRegularFile(p, O_WRONLY | O_CREAT | O_TRUNC) == -1; }},
        {"the helper asked to stay non-blocking (the clearing's blanks)",
         [p] { return fdio::OpenRegularFile(p, O_WRONLY | O_NOFOLLOW | O_NONBLOCK) == -1; }},
        {"the helper as a stream", [p] { return fdio::OpenRegularStream(p, "rb") == nullptr; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(FailsWithinASecond(pipe, c.open)) << c.what;

    // A folder or a device is no file either; a regular file and a link to one open as before.
    EXPECT_EQ(fdio::OpenRegularFile(dir.Path().c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(fdio::OpenRegularFile("/dev/zero", O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
    const std::string file = (dir / "file.bin").string();
    const int made = fdio::OpenRegularFile(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(made, 0);
    EXPECT_EQ(::fcntl(made, F_GETFL) & O_NONBLOCK, 0) << "the descriptor is handed on without the open's flag";
    ::close(made);
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link.bin").c_str()), 0);
    fdio::UniqueFd linked(fdio::OpenRegularFile((dir / "link.bin").c_str(), O_RDONLY));
    EXPECT_TRUE(linked.valid());
}

// A medium whose index file is a pipe is no medium: its search ends at once.
TEST(NamedPipe, AMediumWhoseIndexIsAPipeIsSearchedWithoutWaiting)
{
    fixture::TempFolder dir{"kalvo_pipe_medium_"};
    const std::string index = (dir / "index00.bin").string();
    const std::string second = (dir / "index01.bin").string();
    ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    const std::string root = dir.Path().string();
    EXPECT_TRUE(FailsWithinASecond(index, [&root] {
        IndexFilePair pair;
        return OpenIndexFilePair(pair, root.c_str()) == 0;
    }));
}
