/*
 * Builds recorder event files, sound and damaged, and reads them back. A file is a 32-byte header
 * with a checksum, a table of 32-byte names and then 10-byte records. One reader fills the names
 * and keeps the records of a time range, another keeps all from a time on, and a third takes only
 * the names. A refused file gives an empty result and, for damage, a line on standard output.
 */
#include "recorder/event_file.h"
#include "tests/support/index_builder.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr uint32_t kT0 = 1700000000;

// The framework makes a new fixture object for each test, so each has a folder of its own and no
// file is seen by another test.
class EventFileTest : public ::testing::Test {
protected:
    // Uses a check that does not stop the test, because the fatal kind cannot be used in a
    // function that returns a value. A second call with the same name replaces the file.
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "event01.bin")
    {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }

    static std::vector<uint32_t> Times(const EventReadResult& r)
    {
        std::vector<uint32_t> out;
        for (const EventRecord& e : r.records) out.push_back(e.time);
        return out;
    }

    fixture::TempFolder folder;
};

TEST(EventHeader, ChecksumIsTheByteSumOfTheFirst28Bytes)
{
    uint8_t header[32] = {};
    header[0] = 0x34;
    header[1] = 0x12;
    // Byte 27 is the last one summed. It must count as 255; read as a signed byte it would take 1
    // away.
    header[27] = 0xFF;
    const uint32_t sum = 0x34 + 0x12 + 0xFF;
    // The sum is 52 + 18 + 255 = 325 = 0x145, stored low byte first: 0x45 in byte 28 and 0x01 in
    // byte 29.
    header[28] = uint8_t(sum);
    header[29] = uint8_t(sum >> 8);
    EXPECT_EQ(verify_event_header(header), 1);
    header[28] += 1;
    EXPECT_EQ(verify_event_header(header), 0);
    // A null header has its own result, apart from the 0 of a wrong sum.
    EXPECT_EQ(verify_event_header(nullptr), -1);
}

TEST_F(EventFileTest, ReadsNamesAndKeepsRecordsOfTheRange)
{
    EventFileSpec spec;
    spec.headerWord = 0xABCD;
    // Event types count from 1, so "Door" is type 1 and the 32-letter name type 4. The empty
    // second entry keeps its place; it does not move "Brake" up.
    spec.names = {"Door", "", "Brake", std::string(32, 'N')};
    spec.records = {{kT0, EventBegin(1), 7}, {kT0 + 5, EventEnd(1)}, {kT0 + 10, EventBegin(3)}, {0xFFFFFFFF, 0}};
    const std::string path = Write(BuildEventFile(spec));

    EventNameTable names{};
    // Both ends of the range belong to it, so equal ends still keep the one record of that second.
    auto range = read_events_in_range(path.c_str(), names, kT0 + 5, kT0 + 5);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->header_word, 0xABCDu);
    EXPECT_EQ(Times(*range), (std::vector<uint32_t>{kT0 + 5}));
    EXPECT_EQ(EventName(names, 1), "Door");
    EXPECT_EQ(EventName(names, 2), "");
    EXPECT_EQ(EventName(names, 4), std::string(32, 'N'));  // no terminator: all 32 bytes, not the next entry
    // The table has 16 entries, so 17 lies behind its end and gives an empty name.
    EXPECT_EQ(EventName(names, 17), "");

    auto since = read_events_since(path.c_str(), kT0 + 1);
    ASSERT_TRUE(since);
    EXPECT_EQ(Times(*since), (std::vector<uint32_t>{kT0 + 5, kT0 + 10, 0xFFFFFFFF}));
    EXPECT_EQ(since->records[0].flags, EventEnd(1));
    // The latest possible time still finds its record, so the comparison must not step past the
    // start, which would wrap to 0.
    auto last = read_events_since(path.c_str(), 0xFFFFFFFF);
    ASSERT_TRUE(last);
    EXPECT_EQ(Times(*last), (std::vector<uint32_t>{0xFFFFFFFF}));
}

TEST_F(EventFileTest, EmptyFileIsAValidFileWithoutRecords)
{
    // No bytes at all, not even a header, yet this is a result without records and not a failure.
    const std::string path = Write({});
    EventNameTable names{};
    auto r = read_events_in_range(path.c_str(), names, 0, 0xFFFFFFFF);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->records.empty());
}

// (Not under a sanitizer: its shadow memory does not fit under an address-space limit.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A sparse event file of 1 GiB whose count matches its size: the reader takes memory for the records it
// keeps, not for the count, so it ends normally in a process allowed 256 MiB of address space.
TEST_F(EventFileTest, AHugeSparseFileTakesNoMemoryForItsCount)
{
    EventFileSpec spec;
    spec.names = {"Door"};
    const uint64_t size = uint64_t(1) << 30;
    // 544 bytes are the header (32) and sixteen names of 32. The rest holds (1073741824 - 544) /
    // 10 = 107374128 records exactly, so the count agrees with the file size.
    spec.recordCount = uint32_t((size - 544) / 10);
    std::vector<uint8_t> header = BuildEventFile(spec);
    // Only header and names are really written; the extension below supplies the records as zeros.
    header.resize(544);
    const std::string path = Write(header);
    {
        fixture::FileSizeLimit roomy(size);  // a sparse file: nothing of it is written
        ASSERT_TRUE(roomy.Active());
        ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0);
    }
    // In this style the child process starts the test program anew instead of only forking, and
    // the address-space limit set there never touches the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto readUnderALimit = [&path] {
        struct rlimit small {};
        small.rlim_cur = small.rlim_max = rlim_t(256) << 20;
        ::setrlimit(RLIMIT_AS, &small);
        EventNameTable names{};
        // The zero records have time 0, just outside the range from 1 to 1.
        const auto r = read_events_in_range(path.c_str(), names, 1, 1);  // keeps none of the zero records
        // Leaves the child with a code the parent can check; a refused file gives 1, and an
        // allocation failure that escapes would end the child abnormally, so both fail the test.
        std::exit(r && r->records.empty() ? 0 : 1);
    };
    EXPECT_EXIT(readUnderALimit(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(EventFileTest, DamagedFilesAreRefused)
{
    EventFileSpec spec;
    spec.names = {"Door"};
    spec.records = {{kT0, EventBegin(1)}, {kT0 + 1, EventEnd(1)}};
    EventFileSpec tooMany = spec;
    // The header promises three records but two follow, so the file ends 10 bytes early.
    tooMany.recordCount = 3;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {"checksum", BuildEventFile(spec, EventDamage::Checksum), "invalid verify\n"},
        // No memory is asked for records the file cannot hold.
        {"wild count", BuildEventFile(spec, EventDamage::WildCount), "malloc for event file\n"},
        {"cut record", BuildEventFile(spec, EventDamage::CutRecord), "fail to read event file\n"},
        {"count above the records", BuildEventFile(tooMany), "fail to read event file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.bytes);
        EventNameTable names{};
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(read_events_in_range(path.c_str(), names, 0, 0xFFFFFFFF));
        EXPECT_FALSE(read_events_since(path.c_str(), 0));
        // Both readers refuse the file in the same way, so the line appears exactly twice.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.line) + c.line);
    }
    EventNameTable names{};
    EXPECT_FALSE(read_events_since((folder / "missing.bin").c_str(), 0));
    EXPECT_FALSE(read_event_names((folder / "missing.bin").c_str(), names));
}

TEST_F(EventFileTest, NamesAreReadWithoutTheChecksumTest)
{
    EventFileSpec spec;
    spec.names = {"Door", "Brake"};
    // The same damage makes the two record readers refuse the file; the names alone can still be
    // had.
    const std::string path = Write(BuildEventFile(spec, EventDamage::Checksum));
    EventNameTable names{};
    ASSERT_TRUE(read_event_names(path.c_str(), names));
    EXPECT_EQ(EventName(names, 2), "Brake");
}

TEST_F(EventFileTest, FindsTheRootHoldingBothFiles)
{
    const auto a = folder / "a", b = folder / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    WriteBytes((a / "event01.bin").string(), {});  // the first copy is missing here
    // Upper case on purpose: the search ignores case. Empty files are enough, since only their
    // presence counts here.
    WriteBytes((b / "EVENT00.BIN").string(), {});
    WriteBytes((b / "event01.bin").string(), {});
    EXPECT_EQ(FindEventFile({a.string(), b.string()}), (b / "event01.bin").string());
    // The first folder alone lacks one of the two files, so there is no result, although
    // event01.bin is in it.
    EXPECT_EQ(FindEventFile({a.string()}), "");
}

}  // namespace
