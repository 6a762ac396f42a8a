// Rows and items the search page makes from index rows: bus filter, numbering, file names, per-channel
// lists, cell texts, durations, and the sort by column.
#include "pages/RecordFileRows.h"

#include "exports/backup_jobs.h"
#include "recorder/qk_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

record_search_row Row(uint8_t channel, uint32_t start, uint32_t end, const char* car, uint8_t flags = 8,
                      uint8_t disk = 0, uint16_t file = 0, uint32_t size = 4096)
{
    // Zero-filled first, so a bus number shorter than its field ends in zero bytes after the copy
    // below.
    record_search_row r{};
    r.channel = channel;
    r.flags = flags;
    r.start_time = start;
    r.end_time = end;
    r.size = size;
    r.disk_index = disk;
    r.file_no = file;
    // Copies without a terminator and cuts at the field's size, so a name that fills the field has
    // no zero byte after it.
    std::memcpy(r.car, car, std::min<size_t>(std::strlen(car), sizeof r.car));
    return r;
}

constexpr uint32_t T0 = 1700000000;  // 2023-11-14 22:13:20

}  // namespace

TEST(SearchListing, NumbersRowsNamesFilesAndCollectsBusesInOrder)
{
    const record_search_row rows[] = {
        Row(2, T0 + 300, T0 + 360, "BUS-7", 0x88, 1, 12),  // locked, second medium
        Row(1, T0 + 200, T0 + 260, "", 8, 0, 3),
        Row(5, T0 + 100, T0 + 160, "BUS-7", 4, 0, 4),      // channel above MaxChnNum 4
        Row(3, T0, T0 + 90000, "BUS-9", 8, 0, 5),          // 25 hours
    };
    // No bus filter and no known buses are passed, so each row is kept and each bus counts as new;
    // the last 4 is the highest channel that gets a list.
    SearchListing l = MakeSearchListing(rows, 4, 1, QString(), {}, {"/media/a", "/media/b"}, 4);
    ASSERT_EQ(l.rows.size(), 4u);
    ASSERT_EQ(l.items.size(), 4u);
    // Buses come in the order they first appear: BUS-7 is in two rows but listed once, and the
    // empty number counts as one too.
    EXPECT_EQ(l.newBusNumbers, (QStringList{"BUS-7", "", "BUS-9"}));
    // The row's disk index 1 picks the second root, and file number 12 is padded to five digits.
    EXPECT_EQ(l.items[0].filename, "/media/b/yov00012.kvz");
    EXPECT_EQ(l.items[1].filename, "/media/a/yov00003.kvz");
    EXPECT_EQ(l.items[0].nRow, 1);
    EXPECT_EQ(l.items[3].nNumber, 4);
    EXPECT_EQ(l.items[0].nWindow, 1);
    // T0 is 22:13:20 in UTC, and 300 seconds more give 22:18:20.
    EXPECT_EQ(l.items[0].begintime, "20231114221820");
    EXPECT_EQ(l.rows[0].szStart, "2023-11-14 22:18:20");
    // The size is shown in units of 1024: 4096 gives 4.
    EXPECT_EQ(l.rows[0].szSize, "4");
    // The row's flags 0x88 hold the bit 0x80, which the other rows lack.
    EXPECT_EQ(l.rows[0].bLocked, 1);
    EXPECT_EQ(l.rows[3].szDuration, "01:00:00") << "hours wrap at 24";
    // Only channels 1, 2 and 3 have rows within the maximum, so one of the four lists exists
    // without any.
    EXPECT_EQ(l.channelItems.size(), 4u);
    EXPECT_EQ(l.channelItems.at(2).size(), 1u);
    EXPECT_EQ(l.channelItems.count(5), 0u) << "a channel above the maximum is listed but in no channel list";
    EXPECT_EQ(CellText(l.rows[0], 7, 1, "Lock", "Unlock"), "Lock");
    EXPECT_EQ(CellText(l.rows[1], 7, 1, "Lock", "Unlock"), "Unlock");
    EXPECT_EQ(CellText(l.rows[0], 7, 0, "Lock", "Unlock"), "") << "no lock column for other index kinds";

    // The same rows with index kind 0: the lock bit in the first row's flags then no longer
    // counts.
    SearchListing unlockedKind = MakeSearchListing(rows, 1, 0, QString(), {}, {"/a", "/b"}, 4);
    EXPECT_EQ(unlockedKind.rows[0].bLocked, 0);
}

TEST(SearchListing, BusFilterKeepsOnlyExactMatchesAndRenumbers)
{
    const record_search_row rows[] = {Row(1, T0 + 3, T0 + 4, "BUS-7"), Row(1, T0 + 2, T0 + 3, "bus-7"),
                                      Row(2, T0 + 1, T0 + 2, "BUS-7")};
    // The filter is case-sensitive, so "bus-7" falls out and the third source row becomes number
    // 2. Both names are in the list of known buses passed in, so none is reported as new.
    SearchListing l = MakeSearchListing(rows, 3, 0, "BUS-7", {"BUS-7", "bus-7"}, {"/m"}, 4);
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_EQ(l.rows[1].nNumber, 2);
    EXPECT_EQ(l.rows[1].szIndex, "2");
    EXPECT_TRUE(l.newBusNumbers.isEmpty());
}

TEST(SearchListing, BusNumberOfElevenBytesWithoutTerminator)
{
    // Fourteen letters overfill the field, so the reader must stop at the field's end and not look
    // for a zero byte.
    const record_search_row rows[] = {Row(1, T0, T0 + 1, "ABCDEFGHIJKLMN")};
    SearchListing l = MakeSearchListing(rows, 1, 0, QString(), {}, {"/m"}, 4);
    EXPECT_EQ(l.rows[0].szCar, "ABCDEFGHIJK");
}

// A row of a medium that is no longer in the root list names no file: never one of the working folder,
// where a record file of the same name lies here. Playing it opens nothing; saving it saves nothing.
TEST(SearchListing, ARowWhoseMediumIsGoneRefusesToPlayOrSave)
{
    fixture::TempFolder work{"kalvo_rows_cwd_"};
    const fs::path before = fs::current_path();
    // Relative names now resolve in the folder that holds the decoy record, so a bare file name
    // without its root would find it.
    fs::current_path(work.Path());
    fixture::RecordBuilder b;
    b.AddSegment().Video(0, 3, fixture::Payload(500, 1)).Video(40, 0, fixture::Payload(300, 2));
    ASSERT_TRUE(b.WriteFile("yov00001.kvz"));
    fs::create_directory("backup");

    // Disk index 7 has no entry in a root list of one, and file number 1 would give exactly the
    // decoy's name.
    const record_search_row rows[] = {Row(1, T0, T0 + 1, "", 8, 7, 1, 1024)};
    SearchListing l = MakeSearchListing(rows, 1, 0, QString(), {}, {"/m"}, 4);
    ASSERT_EQ(l.items.size(), 1u);
    EXPECT_EQ(l.items[0].filename, "");
    QK_FileHandle* played = QK_FileOpen(l.items[0].filename.c_str(), 0, QK_FILE_MODE_READ);
    EXPECT_EQ(played, nullptr);
    if (played) QK_FileClose(played);
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 1);
    ::testing::internal::CaptureStdout();
    BackupByFileThread(op, l.items, (work.Path() / "backup").string(), BackupFormat::RecordFile);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(op->Outcome().done, 0);
    // The nameless item counts as failed; it is not silently skipped.
    EXPECT_EQ(op->Outcome().failed, 1);
    EXPECT_TRUE(fs::is_empty(work.Path() / "backup"));
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(before);
}

TEST(FormatDuration, NegativeSpansGiveWholeTexts)
{
    EXPECT_EQ(FormatDuration(0), "00:00:00");
    EXPECT_EQ(FormatDuration(3661), "01:01:01");
    // The sign stays with the part that is not zero: -1 second is 0 hours, 0 minutes and -1
    // seconds.
    EXPECT_EQ(FormatDuration(-1), "00:00:-1");
    // The widest text there is (11 characters) is kept whole.
    EXPECT_EQ(FormatDuration(-(23 * 3600 + 59 * 60 + 59)), "-23:-59:-59");
}

TEST(SortListRows, ByColumnBothWaysEqualKeysInTheSearchOrder)
{
    std::vector<RecordListRow> rows(4);
    const int channels[] = {3, 1, 2, 1};
    const char* cars[] = {"b", "a", "c", "a"};
    for (int i = 0; i < 4; ++i) {
        rows[i].nIndex = i;
        rows[i].byChannel = uint8_t(channels[i]);
        rows[i].szCar = cars[i];
        // Start times fall from 100 to 97, so the index order is also newest first, as a search
        // delivers it.
        rows[i].nStart = 100 - i;
        rows[i].nNumber = i + 1;
    }
    auto order = [&] {
        std::vector<int> o;
        for (auto& r : rows) o.push_back(r.nIndex);
        return o;
    };
    SortListRows(rows, 2, true);
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 2, 0})) << "the two rows of channel 1 stay newest first";
    SortListRows(rows, 2, false);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 1, 3})) << "and so they do the other way round";
    // Sorting by start time first puts row 3 before row 1. A sort that merely kept equal keys in
    // their present order would then give 3, 1, 2, 0 by channel; the expected 1, 3 needs the
    // search order as the tie-break.
    SortListRows(rows, 3, true);
    SortListRows(rows, 2, true);
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 2, 0})) << "whatever sort came before";
    SortListRows(rows, 3, true);
    EXPECT_EQ(order(), (std::vector<int>{3, 2, 1, 0}));
    SortListRows(rows, 1, false);
    EXPECT_EQ(rows.front().szCar, "c");
    SortListRows(rows, 0, true);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));
    SortListRows(rows, 9, false);  // no such column: nothing moves
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(TypeMask, SumsTheTickedTypes)
{
    EXPECT_EQ(TypeMaskOf(true, false, false, false), 8);
    EXPECT_EQ(TypeMaskOf(true, true, true, true), 15);
    // The first flag adds 8 and the fourth 4, which leaves 3 of the full 15 for the two between
    // them.
    EXPECT_EQ(TypeMaskOf(false, false, false, true), 4);
}
