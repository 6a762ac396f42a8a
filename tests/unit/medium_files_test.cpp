// The files a stranger's medium holds are read only when they are regular files on the medium itself:
// a link that leads off it (to a file of this computer) is not followed by any reader, and a pipe or a
// device in a file's place is never opened at all, not even for a moment (its open routine would run).
#include "exports/record_copy.h"
#include "recorder/disk_index.h"
#include "recorder/event_file.h"
#include "recorder/log_file.h"
#include "recorder/picture_card.h"
#include "recorder/qk_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/index_builder.h"
#include "tests/support/record_builder.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/temp_folder.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr uint32_t kT0 = 1700000000;

std::vector<uint8_t> SoundIndex()
{
    IndexBuilder b(2);
    IndexRecord r;
    r.channel = 1;
    r.fileNo = 0;
    r.startTime = kT0;
    r.endTime = kT0 + 60;
    r.startOffset = 0;
    r.endOffset = 4096;
    b.AddRecord(r);
    return b.Build();
}

std::vector<uint8_t> SoundRecord()
{
    fixture::RecordBuilder b;
    b.AddSegment().Video(0, 3, fixture::Payload(500, 1)).Audio(0, fixture::Payload(240, 2)).Video(40, 0,
                                                                                                  fixture::Payload(300, 3));
    return b.Build();
}

std::vector<uint8_t> SoundEvents()
{
    EventFileSpec spec;
    spec.names = {"Door"};
    spec.records = {{kT0, EventBegin(1), 0}};
    return BuildEventFile(spec);
}

std::vector<uint8_t> SoundCard()
{
    PictureCardSpec card;
    card.firstTime = int32_t(kT0);
    card.lastTime = int32_t(kT0 + 60);
    PictureSpec picture;
    picture.jpeg = TinyJpeg();
    card.pictures.push_back(picture);
    return BuildPictureCard(card);
}

// file.bin naming two other index files.
std::vector<uint8_t> FileBin(const std::string& a, const std::string& b)
{
    std::vector<uint8_t> bytes(64, 0);
    std::memcpy(bytes.data(), a.data(), a.size());
    std::memcpy(bytes.data() + 32, b.data(), b.size());
    return bytes;
}

// One reader of a medium file: the names it reads in the root, their sound bytes, and whether the reader
// took anything from them.
struct Reader {
    const char* what;
    std::vector<std::string> names;
    std::vector<uint8_t> bytes;
    std::function<bool(const std::string& root, const std::string& outside)> reads;
};

std::vector<Reader> Readers()
{
    return {
        {"the index search", {"INDEX00.bin", "INDEX01.bin"}, SoundIndex(),
         [](const std::string& root, const std::string&) {
             std::vector<record_search_row> rows(kSearchCapacity);
             record_search_query q{};
             q.channel_mask = 0xFFFF;
             q.type_mask = 0x10;
             q.end_time = 0xFFFFFFFF;
             q.lock_filter = 2;
             ::testing::internal::CaptureStdout();
             const int n = SearchDiskIndexes(std::vector<std::string>{root}, 1, q, rows.data(), kSearchCapacity);
             ::testing::internal::GetCapturedStdout();
             return n != 0;
         }},
        {"file.bin", {"file.bin"}, FileBin("index_a.bin", "index_b.bin"),
         [](const std::string& root, const std::string&) {
             std::string first, second;
             IndexFileNames(root, first, second);
             return first == "index_a.bin";
         }},
        {"the record reader", {"yov00000.kvz"}, SoundRecord(),
         [](const std::string& root, const std::string&) {
             QK_FileHandle* h = QK_FileOpen((root + "/yov00000.kvz").c_str(), 0, QK_FILE_MODE_READ);
             if (h) QK_FileClose(h);
             return h != nullptr;
         }},
        {"the record backup", {"yov00000.kvz"}, SoundRecord(),
         [](const std::string& root, const std::string& outside) {
             const std::string target = outside + "/copy.kvz";
             const ExportResult r = CopyRecordBytes(root + "/yov00000.kvz", 0, 1024, target, 1, CopyHooks{});
             const bool made = fs::exists(target);
             fs::remove(target);
             return r != ExportResult::SourceFailed || made;
         }},
        {"the event reader", {"event01.bin"}, SoundEvents(),
         [](const std::string& root, const std::string&) {
             return read_events_since((root + "/event01.bin").c_str(), 0).has_value();
         }},
        {"the log reader", {"log.bin"}, BuildLogFile({{0x10, kT0, "NetSet"}}),
         [](const std::string& root, const std::string&) {
             const bool read = load_log_file((root + "/log.bin").c_str()) == 0;
             free_logs();
             return read;
         }},
        {"the picture cards", {"1_vekkosta"},
         SoundCard(),
         [](const std::string& root, const std::string&) {
             std::vector<PictureEntry> entries;
             return ReadPictureCardFile(root + "/1_vekkosta", INT_MIN, INT_MAX, entries) >= 0;
         }},
    };
}

class MediumFiles : public ::testing::Test {
protected:
    fixture::FileSizeLimit limit_{64 << 20};
    fixture::TempFolder base_{"kalvo_medium_files_"};
    const std::string root_ = (base_ / "medium").string();
    const std::string outside_ = (base_ / "computer").string();

    void SetUp() override
    {
        fs::create_directories(root_);
        fs::create_directories(outside_);
    }
    void Reset()
    {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
};

// The readers themselves read the sound files (so a refusal below is the link's, not the bytes').
TEST_F(MediumFiles, EveryReaderReadsItsSoundFile)
{
    for (const Reader& r : Readers()) {
        SCOPED_TRACE(r.what);
        Reset();
        for (const std::string& name : r.names) ASSERT_TRUE(WriteBytes(root_ + "/" + name, r.bytes));
        if (std::string(r.what) == "file.bin") {
            ASSERT_TRUE(WriteIndexPair(root_, SoundIndex(), {}, "index_a.bin", "index_b.bin"));
        }
        EXPECT_TRUE(r.reads(root_, outside_));
    }
}

// A stranger's medium whose files are links to files of this computer: nothing of them is read, so no
// byte of this computer goes into a backup that may travel back.
TEST_F(MediumFiles, ALinkOffTheMediumIsNotRead)
{
    for (const Reader& r : Readers()) {
        SCOPED_TRACE(r.what);
        Reset();
        for (const std::string& name : r.names) {
            const std::string target = outside_ + "/" + name;
            ASSERT_TRUE(WriteBytes(target, r.bytes));
            fs::create_symlink(target, root_ + "/" + name);
        }
        EXPECT_FALSE(r.reads(root_, outside_));
        for (const std::string& name : r.names) EXPECT_TRUE(fs::is_symlink(root_ + "/" + name));
    }
}

// A named pipe in a file's place, or a link to one: the reader gives up without opening it. inotify
// reports every open of the pipe (a look-up by O_PATH opens nothing and is not reported).
TEST_F(MediumFiles, APipeInAFilesPlaceIsNeverOpened)
{
    for (const bool throughLink : {false, true}) {
        for (const Reader& r : Readers()) {
            SCOPED_TRACE(std::string(r.what) + (throughLink ? ", through a link" : ""));
            Reset();
            std::vector<int> watches;
            const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(events, 0);
            for (const std::string& name : r.names) {
                const std::string pipe = (throughLink ? outside_ : root_) + "/" + name + ".pipe";
                fs::remove(pipe);
                ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                if (throughLink) fs::create_symlink(pipe, root_ + "/" + name);
                else fs::rename(pipe, root_ + "/" + name);
                watches.push_back(::inotify_add_watch(events, (root_ + "/" + name).c_str(), IN_OPEN));
                ASSERT_GE(watches.back(), 0);
            }
            EXPECT_FALSE(r.reads(root_, outside_));
            char buffer[4096];
            const ssize_t got = ::read(events, buffer, sizeof buffer);
            EXPECT_LE(got, 0) << "the pipe was opened";
            ::close(events);
        }
    }
}

}  // namespace
