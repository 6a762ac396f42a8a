#include "exports/disk_clearing.h"
#include "recorder/disk_clear.h"
#include "recorder/disk_index.h"
#include "tests/support/index_builder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr uint32_t kT0 = 1700000000;

// The index a clearing must leave: built from the layout, every entry free with its own file number.
std::vector<uint8_t> FreshIndex(uint32_t n)
{
    std::vector<uint8_t> b = IndexBuilder(n).Build();
    for (uint32_t k = 0; k < n; ++k) PutU32(b, IndexBuilder::FileEntryOffset(k), k);
    return b;
}

// An index in use: records in the ring and in a slot, a non-zero variant.
std::vector<uint8_t> UsedIndex(uint32_t n)
{
    IndexBuilder b(n, 1);
    for (uint32_t k = 0; k < n; ++k) {
        IndexRecord r;
        r.channel = uint8_t(k % 4 + 1);
        r.fileNo = k;
        r.startTime = kT0 + k * 100;
        r.endTime = r.startTime + 50;
        r.endOffset = 4096;
        r.car = "BUS";
        b.AddRecord(r);
    }
    b.SetSlot(2, n - 1);
    b.SetFirstUsed(n / 2);
    return b.Build();
}

class DiskClear : public ::testing::Test {
protected:
    // A medium with an index pair of capacity n and record files 0..n-1 of 100 bytes of 0xAA.
    std::string Medium(const std::string& name, uint32_t n, bool recordFiles = true)
    {
        std::string root = (base_ / name).string();
        fs::create_directories(root);
        EXPECT_TRUE(WriteIndexPair(root, UsedIndex(n)));
        for (uint32_t k = 0; recordFiles && k < n; ++k) {
            char file[32];
            std::snprintf(file, sizeof file, "/YOV%05u.KVZ", k);
            EXPECT_TRUE(WriteBytes(root + file, std::vector<uint8_t>(100, 0xAA)));
        }
        return root;
    }
    // Every file of a medium folder, by name.
    static std::map<std::string, std::vector<uint8_t>> Files(const std::string& root)
    {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : fs::directory_iterator(root))
            if (e.is_regular_file() && !e.is_symlink()) files[e.path().filename().string()] = ReadBytes(e.path().string());
        return files;
    }
    // Both indexes fresh at capacity n; every record file's first 68 bytes zero and the rest as it was.
    static void ExpectCleared(const std::string& root, uint32_t n)
    {
        EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), FreshIndex(n)) << root;
        EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), FreshIndex(n)) << root;
        std::vector<uint8_t> blank(100, 0xAA);
        std::fill(blank.begin(), blank.begin() + 68, 0);
        for (uint32_t k = 0; k < n; ++k) {
            char file[32];
            std::snprintf(file, sizeof file, "/YOV%05u.KVZ", k);
            EXPECT_EQ(ReadBytes(root + file), blank) << root << file;
        }
    }

    fixture::TempFolder base_{"kalvo_clear_"};
};

TEST(FreshIndexHeader, FieldsAndChecksum)
{
    uint8_t h[512];
    ASSERT_EQ(fillindexfilehead(1, h), 0);
    EXPECT_EQ(GetU32(std::vector<uint8_t>(h, h + 512), kIndexChecksumAt), 16833u);
    std::vector<uint8_t> want = FreshIndex(1);
    EXPECT_TRUE(std::equal(h, h + 512, want.begin()));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fillindexfilehead(0, h), -1);
    EXPECT_EQ(fillindexfilehead(5, nullptr), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Invalid argument...\nInvalid argument...\n");
}

TEST_F(DiskClear, ClearsBothIndexFilesAndBlanksRecordHeaders)
{
    std::string root = Medium("E", 3);
    fs::rename(root + "/YOV00001.KVZ", root + "/yov00001.kvz");  // the exact name, and the others by case
    DiskFormatter f;
    std::atomic<int64_t> progress{-5};
    f.SetProgressCounter(&progress);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(f.RebuildIndexFiles(root.c_str()), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("### sizeof: partition_index_header=512, file_use_info=16\nnr_files=3\n"), std::string::npos);
    EXPECT_EQ(f.GetFileCount(), 3);
    EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), FreshIndex(3));
    EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), FreshIndex(3));

    EXPECT_EQ(f.WipeRecordFiles(f.GetFileCount()), 0);
    EXPECT_EQ(progress.load(), 3);
    for (const char* file : {"/YOV00000.KVZ", "/yov00001.kvz", "/YOV00002.KVZ"}) {
        std::vector<uint8_t> bytes = ReadBytes(root + file);
        ASSERT_EQ(bytes.size(), 100u) << file;
        EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 68, 0), 68) << file;
        EXPECT_EQ(std::count(bytes.begin() + 68, bytes.end(), 0xAA), 32) << file;
    }

    // The cleared medium validates and finds nothing.
    std::vector<record_search_row> rows(10);
    record_search_query q{};
    q.channel_mask = 0xFFFF;
    q.type_mask = 0x10;
    q.end_time = 0xFFFFFFFF;
    std::vector<std::string> roots{root};
    EXPECT_EQ(SearchDiskIndexes(roots, 1, q, rows.data(), 10), 0);
}

TEST_F(DiskClear, FileBinNamesAreRewrittenInstead)
{
    std::string root = Medium("E", 2, false);
    ASSERT_TRUE(WriteIndexPair(root, UsedIndex(2), {}, "index_a.bin", "INDEX_B.BIN"));
    ASSERT_TRUE(WriteFileBin(root, "index_a.bin", "index_b.bin"));
    DiskFormatter f;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(f.RebuildIndexFiles(root.c_str()), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(root + "/index_a.bin"), FreshIndex(2));
    EXPECT_EQ(ReadBytes(root + "/INDEX_B.BIN"), FreshIndex(2));
    EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), UsedIndex(2));
}

TEST_F(DiskClear, RefusedHeadersLeaveBothFilesAlone)
{
    struct Case { const char* what; std::vector<uint8_t> first; const char* line; };
    std::vector<uint8_t> zeroFiles = UsedIndex(3), wild = UsedIndex(3), negative = UsedIndex(3);
    PutU32(zeroFiles, kIndexNrFilesAt, 0);
    PutU32(wild, kIndexNrFilesAt, 200000000);  // would write 1.6 TB
    PutU32(negative, kIndexNrFilesAt, 0x80000000u);
    const Case cases[] = {
        {"nr_files 0", zeroFiles, "nr_files=0\nInvalid argument...\nerror in fillindexfilehead\n"},
        {"nr_files beyond the file", wild, "nr_files=200000000\nfile len error\n"},
        {"negative nr_files", negative, "Invalid argument...\nerror in fillindexfilehead\n"},
        {"short header", std::vector<uint8_t>(300, 1), "Error: len=300, partition_index_header=512\n"},
    };
    for (const Case& c : cases) {
        std::string root = Medium(std::string("M") + std::to_string(&c - cases), 3, false);
        ASSERT_TRUE(WriteBytes(root + "/INDEX00.bin", c.first));
        // A length check that lets the wild header through writes no more than this.
        fixture::FileSizeLimit limit(1u << 20);
        ASSERT_TRUE(limit.Active());
        DiskFormatter f;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(f.RebuildIndexFiles(root.c_str()), -1) << c.what;
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), c.first) << c.what;
        EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), UsedIndex(3)) << c.what;
    }
    DiskFormatter f;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(f.RebuildIndexFiles((base_ / "nothing").c_str()), -1);
    EXPECT_EQ(f.RebuildIndexFile("", "INDEX00.BIN"), -1);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(DiskClear, FailedWriteIsReported)
{
    std::string root = Medium("E", 3, false);
    // Writes past 4 KiB fail, as on a card that fails part-way.
    fixture::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    DiskFormatter f;
    ::testing::internal::CaptureStdout();
    int r = f.RebuildIndexFiles(root.c_str());
    ::testing::internal::GetCapturedStdout();
    limit.Lift();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), UsedIndex(3));
}

TEST_F(DiskClear, RecordFilesThatCannotBeBlankedAreCounted)
{
    std::string root = Medium("E", 3);
    fs::remove(root + "/YOV00001.KVZ");  // missing: passed over, not a failure
    std::atomic<int64_t> progress{0};
    DiskFormatter f;
    f.SetProgressCounter(&progress);
    f.SetRoot(root.c_str());
    int failed;
    {
        fixture::FileSizeLimit limit(10);  // the 68-byte blank cannot land
        ASSERT_TRUE(limit.Active());
        ::testing::internal::CaptureStdout();
        failed = f.WipeRecordFiles(3);
        ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(progress.load(), 3);  // the dialog still reaches its end
}

TEST_F(DiskClear, LinksOffTheMediumAreNotWritten)
{
    std::string root = Medium("E", 2);
    std::string outsideIndex = (base_ / "outside.bin").string(), outsideRecord = (base_ / "outside.kvz").string();
    ASSERT_TRUE(WriteBytes(outsideIndex, UsedIndex(2)));
    ASSERT_TRUE(WriteBytes(outsideRecord, std::vector<uint8_t>(100, 0xAA)));
    fs::remove(root + "/INDEX00.bin");
    fs::create_symlink(outsideIndex, root + "/INDEX00.bin");
    fs::remove(root + "/YOV00001.KVZ");
    fs::create_symlink(outsideRecord, root + "/YOV00001.KVZ");
    DiskFormatter f;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(f.RebuildIndexFiles(root.c_str()), -1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(outsideIndex), UsedIndex(2));
    f.SetRoot(root.c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(f.WipeRecordFiles(2), 1);  // the linked record could not be blanked, and says so
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "wipe yov00001.kvz error\n");
    EXPECT_EQ(ReadBytes(outsideRecord), std::vector<uint8_t>(100, 0xAA));
    EXPECT_EQ(ReadBytes(root + "/YOV00000.KVZ")[0], 0);
}

TEST_F(DiskClear, SeveralMediaCountEveryFile)
{
    std::string a = Medium("A", 10), b = Medium("B", 20);
    fs::remove(b + "/YOV00004.KVZ");  // a missing file still counts
    std::atomic<int64_t> progress{7};
    DiskFormatter f;
    f.SetProgressCounter(&progress);
    f.SetMode(2);
    f.SetRoot(a.c_str());
    f.WipeRecordFiles(10);
    f.SetRoot(b.c_str());
    f.WipeRecordFiles(20);
    EXPECT_EQ(progress.load(), 37);
    EXPECT_FALSE(fs::exists(b + "/YOV00004.KVZ"));
    EXPECT_EQ(ReadBytes(b + "/YOV00019.KVZ")[0], 0);

    DiskFormatter none;  // no root: nothing
    none.SetProgressCounter(&progress);
    none.WipeRecordFiles(5);
    EXPECT_EQ(progress.load(), 37);
}

TEST_F(DiskClear, AClearingCutShortLeavesTheOldIndexOrTheFinishedEmptyOne)
{
    // The first index file is rewritten in place, so a size limit cuts the clearing at that offset of it,
    // as a card pulled at that moment would. Afterwards the medium must either still find every record
    // (and every record file must be intact), or be cleared; never list nothing while the records are there.
    constexpr uint32_t n = 8;
    const uint64_t length = IndexBuilder::FileLength(n);
    struct Cut {
        const char* where;
        uint64_t limit;
    };
    const Cut cuts[] = {
        {"before the first write", 100},
        {"inside the header's checksum", 510},
        {"among the file entries", 512 + 16 * 3},
        {"among the blocks", 512 + 16 * n + 8192 * 3 + 100},
        {"at the last byte", length - 1},
        {"nowhere", length + 4096},
    };
    record_search_query everything{};
    everything.channel_mask = 0xFFFF;
    everything.type_mask = 0x10;
    everything.lock_filter = 2;
    everything.end_time = 0xFFFFFFFF;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.where);
        const std::string root = Medium(std::string("M") + std::to_string(&c - cuts), n);
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
        {
            fixture::FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.Active());
            ::testing::internal::CaptureStdout();
            FormatOneDiskThread(op, root);
            ::testing::internal::GetCapturedStdout();
        }
        ASSERT_TRUE(op->Finished());
        const bool cleared = op->Outcome().done == 1;
        EXPECT_EQ(cleared, c.limit > length);

        std::vector<record_search_row> rows(2 * n);
        record_search_query q = everything;
        ::testing::internal::CaptureStdout();
        const int found = SearchDiskIndexes(std::vector<std::string>{root}, 1, q, rows.data(), int(rows.size()));
        ::testing::internal::GetCapturedStdout();
        if (cleared) {
            EXPECT_EQ(found, 0);
            ExpectCleared(root, n);
        } else {
            EXPECT_EQ(found, int(n)) << "the old index still finds every record";
            EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), UsedIndex(n)) << "repaired from the second copy";
            EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), UsedIndex(n));
            EXPECT_EQ(ReadBytes(root + "/YOV00000.KVZ"), std::vector<uint8_t>(100, 0xAA));
        }
    }
}

// The clearing workers of the Empty command over whole media.

TEST_F(DiskClear, WorkerClearsSeveralMediaAndNamesADamagedOneLeftAlone)
{
    const std::string a = Medium("A", 3), damaged = Medium("D", 4), b = Medium("B", 5);
    std::vector<uint8_t> claimsMore = UsedIndex(4);
    PutU32(claimsMore, kIndexNrFilesAt, 100000);  // a header that claims far more than the file holds
    FixIndexChecksum(claimsMore);
    ASSERT_TRUE(WriteIndexPair(damaged, claimsMore));
    const auto before = Files(damaged);

    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
    ::testing::internal::CaptureStdout();
    FormatAllDisksThread(op, {a, damaged, b});
    ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(op->Finished());
    const ExportOutcome o = op->Outcome();
    EXPECT_EQ(o.items, 3);
    EXPECT_EQ(o.done, 2);
    EXPECT_EQ(o.failedNames, std::vector<std::string>{damaged});
    EXPECT_EQ(op->GetTotal(), 8) << "the files of the media whose index was rebuilt";
    EXPECT_EQ(op->ProgressCount(), 8);
    ExpectCleared(a, 3);
    ExpectCleared(b, 5);
    EXPECT_TRUE(Files(damaged) == before) << "nothing written on the damaged medium";
}

TEST_F(DiskClear, WorkerNeverCallsAMediumThatCannotBeClearedDone)
{
    // The index cannot be written (a card that fails part-way): the record files stay as they were.
    {
        const std::string root = Medium("E", 3);
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
        fixture::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        ::testing::internal::CaptureStdout();
        FormatOneDiskThread(op, root);
        ::testing::internal::GetCapturedStdout();
        limit.Lift();
        ASSERT_TRUE(op->Finished());
        EXPECT_EQ(op->Outcome().done, 0);
        EXPECT_EQ(op->Outcome().failedNames, std::vector<std::string>{root});
        EXPECT_EQ(ReadBytes(root + "/YOV00002.KVZ"), std::vector<uint8_t>(100, 0xAA));
    }
}

// Record files that cannot be blanked (a pipe, a link off the medium, here to a device) beside an empty
// one: the index is cleared all the same, so the medium is; the files that keep their heads are named, the
// empty file stays empty, and the others are blanked.
TEST_F(DiskClear, RecordFilesThatCannotBeBlankedAreNamedBesideAClearedIndex)
{
    const std::string root = Medium("F", 5);
    const std::string outside = (base_ / "outside.kvz").string();
    ASSERT_TRUE(WriteBytes(outside, std::vector<uint8_t>(100, 0xAA)));
    fs::remove(root + "/YOV00001.KVZ");
    fs::create_symlink(outside, root + "/YOV00001.KVZ");
    fs::remove(root + "/YOV00002.KVZ");
    ASSERT_EQ(::mkfifo((root + "/YOV00002.KVZ").c_str(), 0600), 0);
    fs::remove(root + "/YOV00003.KVZ");
    fs::create_symlink("/dev/zero", root + "/YOV00003.KVZ");
    ASSERT_TRUE(WriteBytes(root + "/YOV00004.KVZ", {}));
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
    ::testing::internal::CaptureStdout();
    FormatOneDiskThread(op, root);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(op->Finished());
    const ExportOutcome o = op->Outcome();
    EXPECT_EQ(o.done, 1);
    EXPECT_EQ(o.failed, 0);
    EXPECT_EQ(o.unblankedFiles, (std::vector<std::string>{root + "/YOV00001.KVZ", root + "/YOV00002.KVZ",
                                                           root + "/YOV00003.KVZ"}));
    EXPECT_EQ(op->ProgressCount(), 5) << "the bar still reaches its end";
    EXPECT_EQ(ReadBytes(outside), std::vector<uint8_t>(100, 0xAA));
    EXPECT_EQ(fs::file_size(root + "/YOV00004.KVZ"), 0u) << "an empty record file does not grow";
    EXPECT_EQ(ReadBytes(root + "/YOV00000.KVZ")[0], 0);
    EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), FreshIndex(5));
    EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), FreshIndex(5));
}

// A shorter record file is blanked as far as it goes and keeps its length.
TEST_F(DiskClear, AShortRecordFileKeepsItsLength)
{
    const std::string root = Medium("S", 1);
    ASSERT_TRUE(WriteBytes(root + "/YOV00000.KVZ", std::vector<uint8_t>(20, 0xAA)));
    DiskFormatter f;
    f.SetRoot(root.c_str());
    EXPECT_EQ(f.WipeRecordFiles(1), 0);
    EXPECT_EQ(ReadBytes(root + "/YOV00000.KVZ"), std::vector<uint8_t>(20, 0));
}

namespace failing_call {

// The calls of a clearing, counted; the one numbered `failAt` fails without writing (a card that fails
// at that moment). A failed sync leaves the write it follows in place, as the page cache would.
int calls = 0;
int failAt = -1;
ssize_t Write(int fd, const void* buf, size_t n, off_t off)
{
    if (calls++ == failAt) {
        errno = EIO;
        return -1;
    }
    return ::pwrite(fd, buf, n, off);
}
int Sync(int fd)
{
    if (calls++ == failAt) {
        errno = EIO;
        return -1;
    }
    return ::fdatasync(fd);
}

}  // namespace failing_call

// Whatever single write or sync of the clearing fails, the medium afterwards is either still its old self
// (every record found, both index copies as they were once a search has repaired one) or cleared (nothing
// found, both copies fresh), and the clearing says which: never an empty copy beside an old one, which a
// later repair would bring back, and never "failed" for a medium that searches empty.
TEST_F(DiskClear, ASingleFailedWriteOrSyncLeavesTheOldIndexOrAClearedOneAndSaysWhich)
{
    constexpr uint32_t n = 3;
    record_search_query everything{};
    everything.channel_mask = 0xFFFF;
    everything.type_mask = 0x10;
    everything.lock_filter = 2;
    everything.end_time = 0xFFFFFFFF;
    const ClearingCalls old = SetClearingCalls({&failing_call::Write, &failing_call::Sync});
    // A run without a failure counts the calls.
    failing_call::calls = 0;
    failing_call::failAt = -1;
    {
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
        ::testing::internal::CaptureStdout();
        FormatOneDiskThread(op, Medium("count", n));
        ::testing::internal::GetCapturedStdout();
    }
    const int total = failing_call::calls;
    ASSERT_GT(total, 8);
    int clearedRuns = 0, oldRuns = 0;
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(total) + " fails");
        const std::string root = Medium("M" + std::to_string(k), n);
        failing_call::calls = 0;
        failing_call::failAt = k;
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
        ::testing::internal::CaptureStdout();
        FormatOneDiskThread(op, root);
        failing_call::failAt = -1;
        std::vector<record_search_row> rows(2 * n);
        record_search_query q = everything;
        std::vector<int> unreadable;
        const int found =
            SearchDiskIndexes(std::vector<std::string>{root}, 1, q, rows.data(), int(rows.size()), &unreadable);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(op->Finished());
        EXPECT_TRUE(unreadable.empty()) << "the medium still reads";
        const ExportOutcome o = op->Outcome();
        if (o.done == 1) {
            ++clearedRuns;
            EXPECT_EQ(found, 0);
            EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), FreshIndex(n));
            EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), FreshIndex(n));
        } else {
            ++oldRuns;
            EXPECT_EQ(o.failedNames, std::vector<std::string>{root});
            EXPECT_EQ(found, int(n)) << "reported not cleared: the records are all there";
            EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), UsedIndex(n));
            EXPECT_EQ(ReadBytes(root + "/INDEX01.bin"), UsedIndex(n));
            EXPECT_EQ(ReadBytes(root + "/YOV00000.KVZ"), std::vector<uint8_t>(100, 0xAA));
        }
    }
    SetClearingCalls(old);
    EXPECT_GT(clearedRuns, 0);
    EXPECT_GT(oldRuns, 0);
}

// The clearing's work follows what is on the medium: an index that claims many record files where few
// exist costs one listing of the root, not a look through it for each missing file. inotify counts every
// open of the root folder and of the files in it.
TEST_F(DiskClear, RecordFilesAreLookedUpOnce)
{
    constexpr uint32_t n = 3000;
    const std::string root = Medium("E", n, false);
    for (const char* name : {"/YOV00000.KVZ", "/yov00007.kvz", "/YOV02999.KVZ"})
        ASSERT_TRUE(WriteBytes(root + name, std::vector<uint8_t>(100, 0xAA)));
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    // Closes are watched too, so that repeated opens of the folder are not merged into one event.
    ASSERT_GE(::inotify_add_watch(events, root.c_str(), IN_OPEN | IN_CLOSE), 0);
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
    ::testing::internal::CaptureStdout();
    FormatOneDiskThread(op, root);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(op->Outcome().done, 1);
    int folderOpens = 0, fileOpens = 0;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t got; (got = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->mask & IN_OPEN) ++((e->mask & IN_ISDIR) ? folderOpens : fileOpens);
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(events);
    EXPECT_LE(folderOpens, 6) << "the root is looked through once, not once for each of " << n << " files";
    EXPECT_LE(fileOpens, 2 * 2 + 3) << "each index file (read, then written) and each record file once";
    EXPECT_EQ(ReadBytes(root + "/yov00007.kvz")[0], 0);
    EXPECT_EQ(op->ProgressCount(), n);
}

namespace cancelling_call {
ProgressOperation* op = nullptr;
ssize_t Write(int fd, const void* buf, size_t n, off_t off)
{
    op->RequestCancel();  // the program ends while the clearing writes
    return ::pwrite(fd, buf, n, off);
}
}  // namespace cancelling_call

// A clearing told to stop (the program ends) stops between two chunks and leaves the old index.
TEST_F(DiskClear, AClearingStopsWhenTold)
{
    constexpr uint32_t n = 400;  // more than one chunk of the index body
    const std::string root = Medium("E", n, false);
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
    cancelling_call::op = op.get();
    const ClearingCalls old = SetClearingCalls({&cancelling_call::Write, nullptr});
    ::testing::internal::CaptureStdout();
    FormatOneDiskThread(op, root);
    SetClearingCalls(old);
    std::vector<record_search_row> rows(2 * n);
    record_search_query q{};
    q.channel_mask = 0xFFFF;
    q.type_mask = 0x10;
    q.lock_filter = 2;
    q.end_time = 0xFFFFFFFF;
    const int found = SearchDiskIndexes(std::vector<std::string>{root}, 1, q, rows.data(), int(rows.size()));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(op->Outcome().cancelled);
    EXPECT_EQ(op->Outcome().done, 0);
    EXPECT_EQ(found, int(n));
    EXPECT_EQ(ReadBytes(root + "/INDEX00.bin"), UsedIndex(n));
}

}  // namespace
