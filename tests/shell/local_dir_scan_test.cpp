// The local-folder scan without a window: record files of two buses and several channels are listed by
// bus and time range; hostile names, unreadable files and channels outside 0..7 are skipped, not fatal.
#include "pages/LocalDirScan.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using fixture::Payload;
using fixture::RecordBuilder;
using fixture::SegmentSpec;

namespace {

constexpr uint32_t T = 1700000000u;

// A record of `seconds` seconds on channel `channel` (0-based) from `start`.
void WriteRecord(const fs::path& path, uint16_t channel, uint32_t start, uint32_t seconds)
{
    RecordBuilder b;
    b.file_props.start_time = start;
    b.file_props.channel = channel;
    b.AddSegment().Video(0, 3, Payload(200, 1)).Video(seconds * 1000, 0, Payload(100, 2));
    ASSERT_TRUE(b.WriteFile(path.string()));
}

std::vector<std::string> Names(const std::vector<RecordItem>& items)
{
    std::vector<std::string> names;
    for (const RecordItem& item : items) names.push_back(fs::path(item.filename).filename().string());
    return names;
}

class LocalDirScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteRecord(dir_ / "12345_ch1.kvz", 0, T, 300);
        WriteRecord(dir_ / "12345_ch2.kvz", 1, T + 600, 300);
        WriteRecord(dir_ / "777_ch3.KVZ", 2, T + 1200, 60);
        WriteRecord(dir_ / "abc.kvz", 3, T + 100, 60);
        WriteRecord(dir_ / "12345_old.kvz.bak", 0, T - 5000, 60);  // the name contains ".kvz": scanned
        WriteRecord(dir_ / "x.dat", 0, T, 60);                      // not a record name
        WriteRecord(dir_ / "wrap_ch256.kvz", 255, T, 60);           // channel 255: 255 + 1 wraps
        WriteRecord(dir_ / "bad\nname_x.kvz", 0, T, 60);            // a line break would forge log lines
        std::ofstream(dir_ / "garbage.kvz") << "not a record at all";
        std::ofstream(dir_ / "empty.kvz");
        fs::create_directory(dir_ / "folder.kvz");
        ASSERT_EQ(mkfifo((dir_ / "pipe.kvz").c_str(), 0600), 0);    // opening it would block
        fs::create_symlink(dir_ / "missing.kvz", dir_ / "dangling.kvz");
    }

    fixture::TempFolder dir_{"kalvo_localdir_"};
};

TEST_F(LocalDirScanTest, ListsRecordFilesWithBusChannelTimesAndSkipsTheRest)
{
    const LocalFolderScan scan = ScanRecordFolder(dir_.Path().string());
    std::vector<std::string> names = Names(scan.items);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"12345_ch1.kvz", "12345_ch2.kvz", "12345_old.kvz.bak",
                                               "777_ch3.KVZ", "abc.kvz"}));
    EXPECT_EQ(scan.busNumbers.size(), 3u);
    EXPECT_NE(std::find(scan.busNumbers.begin(), scan.busNumbers.end(), ""), scan.busNumbers.end());

    const auto it = std::find_if(scan.items.begin(), scan.items.end(),
                                 [](const RecordItem& r) { return r.filename.ends_with("12345_ch2.kvz"); });
    ASSERT_NE(it, scan.items.end());
    EXPECT_EQ(it->car, "12345");
    EXPECT_EQ(it->nWindow, 1);
    EXPECT_EQ(it->row.channel, 2);
    EXPECT_EQ(it->row.start_time, T + 600);
    EXPECT_EQ(it->row.end_time, T + 900);
    EXPECT_EQ(it->row.offset, 0u);
    EXPECT_EQ(it->row.size, uint32_t(fs::file_size(dir_ / "12345_ch2.kvz")));
    for (size_t i = 0; i < scan.items.size(); ++i) EXPECT_EQ(scan.items[i].nNumber, int(i) + 1);
}

TEST_F(LocalDirScanTest, FilterKeepsTouchingRecordsOfTheBusNewestFirst)
{
    const LocalFolderScan scan = ScanRecordFolder(dir_.Path().string());
    // 12345_ch1 runs T..T+300: touching at T+300 is kept, from T+301 on it is not.
    EXPECT_EQ(Names(FilterLocalItems(scan.items, T + 300, T + 3600, nullptr)),
              (std::vector<std::string>{"777_ch3.KVZ", "12345_ch2.kvz", "12345_ch1.kvz"}));
    EXPECT_EQ(Names(FilterLocalItems(scan.items, T + 301, T + 3600, nullptr)),
              (std::vector<std::string>{"777_ch3.KVZ", "12345_ch2.kvz"}));
    const std::string bus = "12345";
    const auto kept = FilterLocalItems(scan.items, 0, UINT32_MAX, &bus);
    EXPECT_EQ(Names(kept), (std::vector<std::string>{"12345_ch2.kvz", "12345_ch1.kvz", "12345_old.kvz.bak"}));
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].nRow, int(i) + 1);
        EXPECT_EQ(kept[i].nNumber, int(i) + 1);
    }
    const std::string none;
    EXPECT_EQ(Names(FilterLocalItems(scan.items, 0, UINT32_MAX, &none)), (std::vector<std::string>{"abc.kvz"}));

    const auto channels = ChannelItemsOf(kept, 4);
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels.at(1).size(), 2u);
    EXPECT_EQ(channels.at(2).size(), 1u);
    EXPECT_TRUE(channels.at(3).empty());
    EXPECT_NE(LocalFolderListing(channels).find("chn=2,nWindow=1,filename="), std::string::npos);
}

// The scan's work follows the folder: every record file is opened once (inotify sees each open), the
// progress counts them against the candidates, every bus number is listed once in the order met, and a
// scan told to stop opens nothing more.
TEST(LocalDirScanWork, EachFileIsOpenedOnceAndAScanStopsWhenTold)
{
    fixture::TempFolder dir{"kalvo_localdir_many_"};
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "B%04d_ch1.kvz", i % 250);  // 250 buses, some twice
        WriteRecord(dir / (std::string(name) + (i >= 250 ? ".2" : "")), 0, T + uint32_t(i), 60);
    }
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, dir.Path().c_str(), IN_OPEN), 0);
    auto fileOpens = [&] {
        int opens = 0;
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t got; (got = ::read(events, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                if (!(reinterpret_cast<inotify_event*>(p)->mask & IN_ISDIR)) ++opens;
        return opens;
    };

    WorkProgress progress;
    const LocalFolderScan scan = ScanRecordFolder(dir.Path().string(), &progress);
    EXPECT_EQ(scan.items.size(), size_t(kFiles));
    EXPECT_EQ(fileOpens(), kFiles) << "each record file opened once";
    EXPECT_EQ(progress.done.load(), kFiles);
    EXPECT_EQ(progress.total.load(), kFiles);
    ASSERT_EQ(scan.busNumbers.size(), 250u);
    EXPECT_EQ(scan.busNumbers.front(), "B0000");
    EXPECT_EQ(scan.busNumbers.back(), "B0249");

    WorkProgress stopped;
    stopped.cancel = true;
    EXPECT_TRUE(ScanRecordFolder(dir.Path().string(), &stopped).items.empty());
    EXPECT_EQ(fileOpens(), 0);
    ::close(events);
}

TEST(LocalDirScanNames, BusNumberIsTheNameUpToTheFirstUnderscore)
{
    EXPECT_EQ(BusNumberOfFileName("12345_ch1.kvz"), "12345");
    EXPECT_EQ(BusNumberOfFileName("abc.kvz"), "");
    EXPECT_EQ(BusNumberOfFileName("_x.kvz"), "");
    EXPECT_EQ(BusNumberOfFileName("a_b_c.kvz"), "a");
}

TEST(LocalDirScanFolders, AMissingOrUnreadableFolderGivesNothing)
{
    EXPECT_TRUE(ScanRecordFolder("/nonexistent/kalvo/folder").items.empty());
    EXPECT_TRUE(ScanRecordFolder("").items.empty());
}

}  // namespace

// A copy broken off half way: its header still describes the whole record, but the list shows the time
// its frames really cover (frames cut through count as gone).
TEST(LocalDirScanCutShort, ARecordCutInHalfEndsAtItsLastWholeFrame)
{
    fixture::TempFolder dir("kalvo_localdir_cut_");
    RecordBuilder b;
    b.file_props.start_time = T;
    SegmentSpec& segment = b.AddSegment();
    for (uint32_t s = 0; s <= 10; ++s) segment.Video(s * 1000, s % 5 == 0 ? 5 : 1, Payload(1000, s));
    b.file_props.data_length = uint32_t(b.Build().size());  // as the recorder stores it
    const fs::path whole = dir.Path() / "88_whole.kvz", cut = dir.Path() / "88_cut.kvz";
    ASSERT_TRUE(b.WriteFile(whole.string()));
    ASSERT_TRUE(b.WriteFile(cut.string()));
    fs::resize_file(cut, fs::file_size(cut) - 5500);  // frames 6 to 10 gone, frame 5 cut through

    RecordItem item;
    ASSERT_TRUE(ReadRecordFileItem(whole.string(), &item));
    EXPECT_EQ(item.row.end_time, T + 10);
    ASSERT_TRUE(ReadRecordFileItem(cut.string(), &item));
    EXPECT_EQ(item.row.start_time, T);
    EXPECT_EQ(item.row.end_time, T + 4);

    // Cut inside its index table: no frame is there at all.
    fs::resize_file(cut, 200 + 48 + 100);
    if (ReadRecordFileItem(cut.string(), &item)) {
        EXPECT_EQ(item.row.end_time, T);
    }
}
