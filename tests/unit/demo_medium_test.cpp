// The demo medium from mkmedium reads back through the product's own index search and record reader:
// every record is found, its frames decode to the size asked for, the channel label is burned in, the
// sound is voice-codec audio and the side data rides in the video frames.
#include "recorder/disk_index.h"
#include "recorder/event_file.h"
#include "recorder/event_pairing.h"
#include "recorder/log_file.h"
#include "recorder/picture_card.h"
#include "recorder/h264_sei_escape.h"
#include "recorder/qk_file.h"
#include "recorder/side_data.h"
#include "tests/support/avi_probe.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The same moment as the --start argument given to mkmedium below, read as UTC. The index, log,
// event and picture searches all use windows that begin here, so the two have to change together.
constexpr uint32_t kStart = 1710489600;  // 2024-03-15 08:00:00
constexpr uint8_t kRawStartCode[3] = {0, 0, 1};

class DemoMedium : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one medium through the static members instead of
    // running mkmedium for each test. None of them writes below root, which keeps them independent
    // of their order.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<fixture::TempFolder>("demo_medium_test_");
        root = folder->Path() / "medium";
        // 3 channels with 2 records each give the 6 rows that the index search expects, and
        // 176x144 is the size behind the picture arithmetic below. The single quotes keep the date
        // and time together as one shell argument.
        const std::string command = std::string(KALVO_BIN_DIR) + "/mkmedium " + root.string() +
                                    " --channels 3 --records 2 --seconds 2-3 --size 176x144 --span 600"
                                    " --start '2024-03-15 08:00:00' >/dev/null";
        // The result is only stored here. Each test asserts that it is 0 first, so a failed tool
        // run stops the test before it touches the medium.
        status = std::system(command.c_str());
    }
    // Destroys the folder object when the suite ends, not during static destruction at program
    // exit.
    static void TearDownTestSuite() { folder.reset(); }

    static std::unique_ptr<fixture::TempFolder> folder;
    static fs::path root;
    static int status;
};
std::unique_ptr<fixture::TempFolder> DemoMedium::folder;
fs::path DemoMedium::root;
// Starts as a failure value, so the tests cannot pass their first check unless the tool really ran
// and returned 0.
int DemoMedium::status = -1;

}  // namespace

TEST_F(DemoMedium, EveryRecordIsIndexedAndPlayable)
{
    ASSERT_EQ(status, 0);
    for (const char* name : {"INDEX00.bin", "INDEX01.bin", "YOVADVR", "yov00000.kvz", "yov00005.kvz"})
        EXPECT_TRUE(fs::exists(root / name)) << name;

    record_search_query q{};
    q.channel_mask = 0xFFFF;
    q.type_mask = 0x10;
    q.start_time = kStart;
    q.end_time = kStart + 7200;
    q.lock_filter = 2;
    std::vector<record_search_row> rows(100);
    // The last argument is the capacity of rows. Only the first n rows are filled, which is why
    // the checks below end their ranges at begin() + n.
    const int n = SearchDiskIndexes(std::vector<std::string>{root.string()}, 1, q, rows.data(), 100);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(q.index_kind, 1u);
    // The lock bit and the low four bits are tested apart, so one row may satisfy both checks:
    // flags of 0x84 count as locked and as an alarm.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.begin() + n, [](auto& r) { return r.flags & 0x80; })) << "some locked";
    EXPECT_TRUE(std::any_of(rows.begin(), rows.begin() + n, [](auto& r) { return (r.flags & 0x0F) == 4; }))
        << "some alarms";

    // 176 * 144 * 3 / 2 is 38016 bytes: 25344 of luma followed by 12672 of chroma at 4:2:0.
    std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE), picture(176 * 144 * 3 / 2), pcm(4096);
    for (int i = 0; i < n; ++i) {
        const record_search_row& r = rows[size_t(i)];
        char name[32];
        std::snprintf(name, sizeof name, "yov%05u.kvz", unsigned(r.file_no));
        // A row locates its record by file number and offset. File number 5 becomes yov00005.kvz,
        // and the offset says where in that file to open.
        QK_FileHandle* h = QK_FileOpen((root / name).c_str(), int32_t(r.offset), 0);
        ASSERT_NE(h, nullptr) << i;
        EXPECT_EQ(QK_FileGetStartTime(h), r.start_time);
        // Rows count channels from 1 and the handle counts them from 0, so a row with channel 3
        // must open as channel 2.
        EXPECT_EQ(QK_FileGetChannel(h), r.channel - 1);
        EXPECT_EQ(QK_FileGetWidth(h), 176);
        EXPECT_TRUE(QK_FileHasAudio(h));

        uint32_t ts = 0, duration = 0;
        uint8_t type = 0;
        int length = QK_FileReadVideoFrame(h, frame.data(), &ts, &duration, &type);
        ASSERT_GT(length, 0);
        // The first frame read has to be a key frame, because decoding starts here with no earlier
        // picture to refer to.
        EXPECT_EQ(type, QK_FILE_KEY_FRAME);
        int32_t out = 0;
        ASSERT_EQ(QK_FileDecodeVideoFrame(h, type, frame.data(), length, picture.data(), int(picture.size()), &out), 0);
        EXPECT_EQ(out, 176 * 144 * 3 / 2);
        // The channel label is white on black near the top-left corner (rows 8 to 16, from x 8).
        uint8_t lo = 255, hi = 0;
        // Covers rows 9 to 15 and columns 9 to 29, just inside the label's edge. The luma plane
        // comes first with a stride of 176, so the first sample is at 9 * 176 + 9 = 1593.
        for (int y = 9; y < 16; ++y)
            for (int x = 9; x < 30; ++x) {
                lo = std::min(lo, picture[size_t(y * 176 + x)]);
                hi = std::max(hi, picture[size_t(y * 176 + x)]);
            }
        // Both limits are needed: a flat patch has lo equal to hi and fails one of them. 40 and
        // 200 leave room for what lossy coding does to pure black and white.
        EXPECT_LT(lo, 40);
        EXPECT_GT(hi, 200);

        // Reads on from the first frame and overwrites it in the same buffer, so the decode above
        // had to come first.
        length = QK_FileReadVideoFrame(h, frame.data(), &ts, &duration, &type);
        ASSERT_GT(length, 5);
        // A four-byte H.264 start code followed by NAL type 6, which is SEI. The length check
        // above guarantees that these five bytes belong to the frame.
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 5), (std::vector<uint8_t>{0, 0, 0, 1, 6}))
            << "side data in front of the second frame";

        length = QK_FileReadAudioFrame(h, frame.data(), &ts, &duration);
        ASSERT_EQ(length, 168);
        ASSERT_EQ(QK_FileDecodeAudioFrame(h, frame.data(), length, pcm.data(), int(pcm.size()), &out), 0);
        // 642 bytes of PCM from one 168-byte frame, well within the 4096 bytes of pcm.
        EXPECT_EQ(out, 321 * 2);
        QK_FileClose(h);
    }
}

// The demo's side data is what a recorder writes: raw units whose zero bytes put 00 00 01 in front of the
// overlay item, short and long (over 127 bytes) overlay items with a GPS point, and the empty marker in
// the frames between. Escaped as the exports escape it, the stream reads without a complaint.
TEST_F(DemoMedium, SideDataIsStoredRawAndEscapesToACleanStream)
{
    ASSERT_EQ(status, 0);
    QK_FileHandle* h = QK_FileOpen((root / "yov00000.kvz").c_str(), 0, 0);
    ASSERT_NE(h, nullptr);
    // Lies beside the medium, not inside it, so the other tests still see the medium as mkmedium
    // left it.
    const fs::path stream = folder->Path() / "video.h264";
    std::ofstream out(stream, std::ios::binary);
    std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE), escaped;
    uint32_t ts = 0, duration = 0;
    uint8_t type = 0;
    int units = 0, rawStartCodes = 0, longItems = 0, markers = 0;
    // Stops at the first result that is zero or negative, so the counters cover the frames read up
    // to that point.
    for (int length; (length = QK_FileReadVideoFrame(h, frame.data(), &ts, &duration, &type)) > 0;) {
        // clean is a view, not a copy, so it is written out before the next pass reuses the
        // buffers.
        const std::span<const uint8_t> clean = EscapeRecorderSei(frame.data(), length, escaped);
        out.write(reinterpret_cast<const char*>(clean.data()), std::streamsize(clean.size()));
        int offset = 0, total = 0;
        std::vector<SeiItem> items;
        // Parses the frame as read, not the escaped bytes, because the counts below describe what
        // is stored in the file.
        const int parsed = ParseSeiItems(frame.data(), length, &offset, &total, &items);
        // A marker is a unit of 9 bytes that holds no items. It is counted before the next line
        // skips every frame without items.
        if (parsed == 0 && total == 9) ++markers;
        if (parsed <= 0) continue;
        ++units;
        // Has to stop the test on a mismatch, since items[0] and items[1] are read next.
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].type, kSeiItemText);
        EXPECT_EQ(items[1].type, kSeiItemGps);
        if (items[0].length > 127) ++longItems;
        // Takes the nine bytes from offset + 5 to offset + 13. The skipped five hold the unit's
        // own start code, which would itself match the 00 00 01 searched for.
        const std::vector<uint8_t> head(frame.begin() + offset + 5, frame.begin() + offset + 14);
        if (std::search(head.begin(), head.end(), std::begin(kRawStartCode), std::end(kRawStartCode)) != head.end())
            ++rawStartCodes;
    }
    QK_FileClose(h);
    // Closing flushes the last buffered bytes, so the decoder, which opens the file by its path,
    // gets the whole stream.
    out.close();
    EXPECT_GE(units, 2) << "one unit a second";
    EXPECT_EQ(rawStartCodes, units) << "every unit is stored raw, its unread bytes zero";
    // Together with the next check this proves that long and short text items both occur.
    EXPECT_GE(longItems, 1);
    EXPECT_LT(longItems, units);
    EXPECT_GT(markers, units);
    EXPECT_EQ(avi_probe::DecodeErrors(stream.string()), "");
}

TEST_F(DemoMedium, CarriesALogEventsAndAPictureCard)
{
    ASSERT_EQ(status, 0);
    // Loading returns no handle: the search below works on what was loaded last, so the order is
    // load, search, free.
    ASSERT_EQ(load_log_file((root / "log.bin").c_str()), 0);
    LogFilter all{0, 0x40, kStart, kStart + 600};
    LogSearchResult logRows;
    // At least 12, not exactly 12, because the log may hold other lines besides the starts and
    // stops.
    EXPECT_GE(search_logs(&all, &logRows), 12);  // start and stop of each of the 6 records
    free_logs();

    EventNameTable names{};
    // The path returned by FindEventFile is a temporary that lives until the end of this
    // statement, so its c_str() stays valid during the call.
    auto events = read_events_since(FindEventFile({root.string()}).c_str(), kStart, &names);
    ASSERT_TRUE(events);
    for (const ListedEvent& e : PairEvents(events->records, kStart + 600, names, "", true)) EXPECT_FALSE(e.name.empty());

    const auto pictures = SearchPictureCards(FindPictureCards({root.string()}), int32_t(kStart), int32_t(kStart + 600));
    // Must stop the test when nothing is found, because front() on an empty vector is undefined.
    ASSERT_FALSE(pictures.empty());
    // The window runs from 08:00 to 08:10, so whichever picture comes first must carry the hour 8.
    EXPECT_EQ(pictures.front().time.hour, 8);
}
