/*
 * Checks how recorder log files are loaded, searched and sorted, and how their codes turn into
 * text. A loading test builds record bytes, writes them to a temporary folder and passes the path
 * to load_log_file, which fills the global store behind logs; search_logs then reads that store
 * through a filter. A search therefore reflects the latest load, and the fixture frees the store
 * after each test. The LogTexts tests need no store, but the last of them switches the global text
 * table.
 */
#include "recorder/log_file.h"
#include "recorder/log_texts.h"
#include "platform/work_progress.h"
#include "tests/support/index_builder.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

constexpr uint32_t kT0 = 1700000000;

class LogFileTest : public ::testing::Test {
protected:
    // The store is global, so records left here would reach the next test, and the insert that
    // expects no store would find one.
    void TearDown() override { free_logs(); }

    // A failed write is recorded as a failure but does not end the test; the path comes back
    // either way.
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "log.bin")
    {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }

    static std::vector<uint32_t> Times(const LogSearchResult& r)
    {
        std::vector<uint32_t> out;
        for (uint16_t i = 0; i < r.count; ++i) out.push_back(r.records[i].time);
        return out;
    }

    // Mode 0 filters by type and time, mode 1 by type alone and mode 2 by time alone. The default
    // bounds span the whole unsigned range, so a caller that gives no times excludes no record by
    // time.
    static LogSearchResult Search(uint8_t mode, uint8_t type, uint32_t start = 0, uint32_t end = 0xFFFFFFFF)
    {
        LogFilter f{mode, type, start, end};
        LogSearchResult r;
        search_logs(&f, &r);
        return r;
    }

    fixture::TempFolder folder;
};

TEST_F(LogFileTest, EmptyFileLoadsEmptyRingsAndFindsNothing)
{
    // An empty file is a valid log and gives 0, unlike a missing one, which gives -1.
    ASSERT_EQ(load_log_file(Write({}).c_str()), 0);
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->length_alarm, 0);
    EXPECT_EQ(logs->length_normal, 0);
    EXPECT_EQ(Search(0, 0x40).count, 0);
}

TEST_F(LogFileTest, MissingFileLeavesAnEmptyStore)
{
    // The load fails, yet it must still leave a store behind, so that a search after it finds
    // nothing instead of having no rings to read.
    EXPECT_EQ(load_log_file((folder / "none.bin").c_str()), -1);
    ASSERT_TRUE(logs);
    EXPECT_EQ(Search(2, 0x40).count, 0);
}

TEST_F(LogFileTest, RingKeepsTheNewest512OfEachKindAndSortsTheWrappedRing)
{
    std::vector<LogEntrySpec> entries;
    // The upper four bits of the code pick the kind. i % 16 keeps them at 0, so these 600 records
    // are alarms, while 0x21 below goes to the normal ring.
    for (uint32_t i = 0; i < 600; ++i) entries.push_back({uint8_t(i % 16), kT0 + i, "Alarm1"});
    for (uint32_t i = 0; i < 10; ++i) entries.push_back({0x21, kT0 + 1000 + i, "NetSet"});
    ASSERT_EQ(load_log_file(Write(BuildLogFile(entries)).c_str()), 0);

    EXPECT_EQ(logs->length_alarm, 512);
    // 600 alarms into 512 slots run 600 - 512 = 88 past the end, so alarms 0 to 87 are overwritten
    // and number 88 is the oldest left.
    EXPECT_EQ(logs->index_alarm, 88);
    EXPECT_EQ(logs->saved_alarm, 88);
    EXPECT_EQ(logs->length_normal, 10);
    // The ring wrapped, so it was put in time order: the oldest survivor first.
    EXPECT_EQ(logs->alarm[0].time, kT0 + 88);
    EXPECT_EQ(logs->alarm[511].time, kT0 + 599);

    // The ring is stored oldest first, but a search answers newest first, so front and back swap
    // against the two checks above.
    const LogSearchResult alarms = Search(1, 0x00);
    ASSERT_EQ(alarms.count, 512);
    EXPECT_EQ(alarms.records.front().time, kT0 + 599);
    EXPECT_EQ(alarms.records.back().time, kT0 + 88);
}

TEST_F(LogFileTest, SkipsEmptySlotsIgnoresACutTailAndTerminatesTexts)
{
    const std::string full32(32, 'K');
    // Code 0xFF marks an empty slot, so "gone" must not be found although its time is valid. The
    // last argument leaves 3 bytes behind the whole records, too few for another one.
    auto bytes = BuildLogFile({{0x10, kT0, "Login"}, {0xFF, kT0 + 1, "gone"}, {0x31, kT0 + 2, full32}}, 3);
    ASSERT_EQ(load_log_file(Write(bytes).c_str()), 0);
    const LogSearchResult all = Search(0, 0x40);
    ASSERT_EQ(all.count, 2);
    EXPECT_EQ(Times(all), (std::vector<uint32_t>{kT0 + 2, kT0}));
    // The 32 letters fill the text field and leave no room for a terminator. Loading gives up the
    // last one, so 31 remain and the text can be read as a C string.
    EXPECT_EQ(std::string(all.records[0].text), std::string(31, 'K'));

    // 40 bytes: one record and a cut piece.
    ASSERT_EQ(load_log_file(Write(BuildLogFile({{0x10, kT0, "A"}}, 3), "forty.bin").c_str()), 0);
    EXPECT_EQ(logs->length_normal, 1);
}

TEST_F(LogFileTest, ALogLongerThanOneReadLoadsToItsEnd)
{
    // More records than one read takes (4096): the newest of each kind lie past the first read.
    std::vector<LogEntrySpec> entries;
    // Records 0 to 4095 fill the first read. The last four of these and all five alarms come with
    // the second, so a loader that stopped after one read would find no alarm at all.
    for (uint32_t i = 0; i < 4100; ++i) entries.push_back({0x21, kT0 + i, "NetSet"});
    for (uint32_t i = 0; i < 5; ++i) entries.push_back({0x01, kT0 + 5000 + i, "Alarm1"});
    ASSERT_EQ(load_log_file(Write(BuildLogFile(entries, 3)).c_str()), 0);

    EXPECT_EQ(logs->length_normal, 512);
    EXPECT_EQ(logs->length_alarm, 5);
    const LogSearchResult normal = Search(1, 0x20);
    ASSERT_EQ(normal.count, 512);
    EXPECT_EQ(normal.records.front().time, kT0 + 4099);
    // The 512 newest of 4100 are numbers 3588 to 4099.
    EXPECT_EQ(normal.records.back().time, kT0 + 4100 - 512);
    EXPECT_EQ(Times(Search(1, 0x00)),
              (std::vector<uint32_t>{kT0 + 5004, kT0 + 5003, kT0 + 5002, kT0 + 5001, kT0 + 5000}));
}

// A log.bin of 64 GiB (sparse on the stick) cannot hold up the page: its reading counts the bytes read
// against the file's size and stops as soon as it is told, having read a chunk at most.
TEST_F(LogFileTest, AHugeLogStopsWhenTold)
{
    const std::string path = Write(BuildLogFile({{0x10, kT0, "NetSet"}}));
    {
        // The limit has to lie above 64 GiB for the truncate to succeed. It is raised only inside
        // this block, which ends before the load starts.
        fixture::FileSizeLimit roomy(uint64_t(65) << 30);  // a sparse file: nothing of it is written
        ASSERT_TRUE(roomy.Active());
        ASSERT_EQ(::truncate(path.c_str(), off_t(64) << 30), 0);
    }
    WorkProgress progress;
    int chunks = 0;
    ::testing::internal::CaptureStdout();
    // The load runs on its own thread so that this one can cancel it midway; a cancelled load
    // reports -1 like a failed one.
    std::thread reader([&] { EXPECT_EQ(load_log_file(path.c_str(), &progress), -1); });
    while (progress.done.load() == 0) std::this_thread::yield();
    // Set only once done has left 0, so the cancel meets a load that has already read something,
    // not one that has yet to begin.
    progress.cancel = true;
    reader.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(progress.total.load(), int64_t(64) << 30);
    // done counts bytes, and a full read is 4096 records of kLogRecordSize bytes, so the division
    // gives whole reads. The number is only printed; the check that follows asks just that the end
    // was not reached.
    chunks = int(progress.done.load() / (4096 * kLogRecordSize));
    EXPECT_LT(progress.done.load(), int64_t(64) << 30);
    std::printf("stopped after %d chunks\n", chunks);
}

TEST_F(LogFileTest, FilterModesTypesAndUnsignedTimes)
{
    // As a signed 32-bit number this would be negative and sort before kT0. The records at big + 1
    // and big + 5 show that times are compared as unsigned.
    const uint32_t big = 0x80000000u;
    ASSERT_EQ(load_log_file(Write(BuildLogFile({
                                       {0x00, kT0, "Alarm1"},       // alarm
                                       {0x12, kT0 + 10, "Login"},   // local
                                       {0x25, kT0 + 20, "NetSet"},  // remote
                                       {0x33, kT0 + 30, "HDDERR"},  // exception
                                       {0x51, big + 5, "ChannelAll"},
                                       {0x02, big + 1, "Alarm2"},
                                   }))
                                  .c_str()),
              0);
    // One search and the times it must return, newest first.
    struct Case {
        uint8_t mode, type;
        uint32_t start, end;
        std::vector<uint32_t> times;
    };
    // Both bounds are inclusive: kT0 + 10 to kT0 + 20 returns the records at either end. A type
    // matches by the upper four bits, so 0x10 finds the record coded 0x12, while 0x40 stands for
    // every type. In the mode 1 row the range kT0 + 500 to kT0 + 600 holds no record, yet both
    // alarms come back.
    const Case cases[] = {
        {0, 0x40, kT0 + 10, kT0 + 20, {kT0 + 20, kT0 + 10}},        // every type, in range
        {0, 0x10, kT0, kT0 + 30, {kT0 + 10}},                       // local only
        {0, 0x10, kT0 + 11, kT0 + 30, {}},                          // local, out of range
        {1, 0x00, kT0 + 500, kT0 + 600, {big + 1, kT0}},            // type only: times ignored
        {2, 0x30, big, 0xFFFFFFFF, {big + 5, big + 1}},             // time only: type ignored, unsigned
        {0, 0x40, kT0 + 20, kT0 + 20, {kT0 + 20}},                  // start equal to end
        {0, 0x50, 0, 0xFFFFFFFF, {big + 5}},                        // 3G
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " type " << int(c.type));
        EXPECT_EQ(Times(Search(c.mode, c.type, c.start, c.end)), c.times);
    }
}

TEST_F(LogFileTest, EqualTimesKeepAlarmBeforeNormalOrder)
{
    // Login precedes Alarm1 in the file, yet the alarm must come first when times are equal. Login
    // and Update share a ring and keep their file order, so the sort must not swap equal records.
    ASSERT_EQ(load_log_file(Write(BuildLogFile({{0x10, kT0, "Login"}, {0x01, kT0, "Alarm1"}, {0x10, kT0, "Update"}}))
                                .c_str()),
              0);
    const LogSearchResult r = Search(0, 0x40, kT0, kT0);
    ASSERT_EQ(r.count, 3);
    EXPECT_STREQ(r.records[0].text, "Alarm1");
    EXPECT_STREQ(r.records[1].text, "Login");
    EXPECT_STREQ(r.records[2].text, "Update");
}

TEST_F(LogFileTest, SecondLoadReplacesTheFirstStore)
{
    // The first log holds two records and the second one, so anything kept from the first load
    // would show up as extra times.
    ASSERT_EQ(load_log_file(Write(BuildLogFile({{0x10, kT0, "Login"}, {0x10, kT0 + 1, "Login"}})).c_str()), 0);
    ASSERT_EQ(load_log_file(Write(BuildLogFile({{0x20, kT0 + 5, "NetSet"}}), "second.bin").c_str()), 0);
    EXPECT_EQ(Times(Search(0, 0x40)), (std::vector<uint32_t>{kT0 + 5}));
}

TEST_F(LogFileTest, ReadOnlyLogFileLoads)
{
    const std::string path = Write(BuildLogFile({{0x10, kT0, "Login"}}));
    // With write permission gone, a loader that asked for more than read access would fail here
    // for an ordinary user.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // A user who may write any file (root) cannot tell the difference here; the load must pass anyway.
    ASSERT_EQ(load_log_file(path.c_str()), 0);
    EXPECT_EQ(Search(0, 0x40).count, 1);
}

TEST_F(LogFileTest, SortsRefuseNullAndSingleArrays)
{
    LogRecord one;
    // Both sorts answer -1 when there is nothing to sort: a null array is refused even with a
    // count of 5, and a single record is refused too.
    EXPECT_EQ(sort_log_items_desc(nullptr, 5), -1);
    EXPECT_EQ(sort_log_items_asc(&one, 1), -1);
    insert_log_item(&one);  // no store
    EXPECT_EQ(insert_log_item(&one), -1);
}

TEST_F(LogFileTest, FindsTheFirstRootHoldingLogBin)
{
    const auto a = folder / "a", b = folder / "b", c = folder / "c";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    std::filesystem::create_directories(c);
    WriteBytes((b / "LOG.BIN").string(), {});
    WriteBytes((c / "log.bin").string(), {});
    // Roots are tried in the order given: a holds no log, b matches although its name is in
    // capitals, and c is not chosen although it matches as well. The result keeps the spelling
    // found on the disk.
    EXPECT_EQ(FindLogFile({a.string(), b.string(), c.string()}), (b / "LOG.BIN").string());
    EXPECT_EQ(FindLogFile({a.string()}), "");
}

// ---- texts ----

TEST(LogTexts, ParameterKeysInEachLanguage)
{
    struct Case {
        const char16_t* key;
        uint8_t language;
        const char16_t* text;
    };
    // Language 0 is Simplified Chinese, 1 English, 2 Russian and 3 Traditional Chinese. Keys are
    // case-sensitive: NetSet becomes Network, but netset comes back unchanged. In languages 0, 1
    // and 2 a key without a translation is returned as it is.
    const Case cases[] = {
        {u"NetSet", 1, u"Network"},     {u"NetSet", 3, u"網路設定"}, {u"NetSet", 0, u"网络设置"},
        {u"NetSet", 2, u"Сеть"},        {u"Channel3", 0, u"通道3"},  {u"Channel3", 1, u"Channel3"},
        {u"ChannelAll", 1, u"All"},     {u"Alarm4", 3, u""},         {u"Alarm0", 3, u"警報0"},
        {u"Alarm0", 1, u"Alarm0"},      {u"Unlisted", 0, u"Unlisted"}, {u"Unlisted", 3, u""},
        {u"Unlisted", 2, u"Unlisted"},  {u"netset", 1, u"netset"},   {u"formatno", 1, u"Unformatted"},
        {u"IdeMast", 3, u"硬碟0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << int(c.language));
        EXPECT_EQ(translate_log_param(c.key, c.language), std::u16string(c.text));
    }
}

TEST(LogTexts, TypeTextsWithTheirDefaults)
{
    // result is not a sign that a text was found: main 4 and main -1 give 1 with "Unknown main",
    // and only main 6 gives 0. Both texts are filled in either way.
    struct Case {
        int main, sub;
        uint8_t language;
        int result;
        const char16_t* mainText;
        const char16_t* eventText;
    };
    // Known sub codes need not be contiguous: under main 1, codes 9 and 13 have texts while 10
    // falls back to the default.
    const Case cases[] = {
        {1, 10, 1, 1, u"Local Ops", u"Unknown second"},
        {4, 0, 1, 1, u"Unknown main", u"Unknown second"},
        {6, 0, 1, 0, u"Unknown main", u"Unknown second"},
        {-1, 0, 1, 1, u"Unknown main", u"Unknown second"},
        {0, 0, 1, 1, u"Alarm", u"Input Begin"},
        {1, 9, 1, 1, u"Local Ops", u"Reboot"},
        {1, 13, 1, 1, u"Local Ops", u"No Harddisk"},
        {2, 2, 1, 1, u"Remote Ops", u"Start Video"},
        {3, 6, 1, 1, u"Exception", u"SD card error"},
        {5, 5, 1, 1, u"3G Operate", u"off line"},
        {5, 6, 1, 1, u"3G Operate", u"Unknown second"},
        {0, 0, 0, 1, u"报警", u"报警输入开始"},
        {3, 0, 3, 1, u"异常", u"影像遺失"},
        {1, 0, 2, 1, u"Локальные операции", u"Включение"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "main " << c.main << " sub " << c.sub << " language " << int(c.language));
        std::u16string mainText, eventText;
        EXPECT_EQ(get_log_type_text(c.main, c.sub, mainText, eventText, c.language), c.result);
        EXPECT_EQ(mainText, std::u16string(c.mainText));
        EXPECT_EQ(eventText, std::u16string(c.eventText));
    }
}

TEST(LogTexts, EveryTableHasItsEventCodes)
{
    for (uint8_t table = 0; table < 4; ++table) {
        // get_log_text picks its table by this global, so it has to be set before the lookups of
        // each round.
        g_nLogTextTable = table;
        int found = 0;
        for (int code = 0; code < 50; ++code)
            if (const char16_t* t = get_log_text(code, -1)) {
                ++found;
                EXPECT_NE(t[0], u'\0') << "code " << code << " table " << int(table);
            }
        // Table 2 lacks code 28, which the next check pins down; that one gap explains 40 against
        // 41.
        EXPECT_EQ(found, table == 2 ? 40 : 41) << "table " << int(table);
        EXPECT_EQ(get_log_text(28, -1) == nullptr, table == 2);
        // The second argument is accepted from -1 up to 5; the values just outside, 6 and -2, give
        // null even for a code that exists.
        EXPECT_EQ(get_log_text(1, 6), nullptr);
        EXPECT_EQ(get_log_text(1, -2), nullptr);
        EXPECT_NE(get_log_text(1, 5), nullptr);
    }
}

}  // namespace
