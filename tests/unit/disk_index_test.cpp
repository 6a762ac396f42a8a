/*
 * Exercises how a recorder's pair of index files is validated, repaired, searched, sorted and
 * given lock marks, on small indexes in a temporary folder. A test builds the bytes with
 * IndexBuilder, damages or patches them where needed, writes them as two copies in a root folder
 * and calls the recorder functions on that root. After a header or entry is patched,
 * FixIndexChecksum must run, or the index may be refused for its checksum instead of the reason
 * under test. The lock tests pass a row found by a search back to the toggle and then compare the
 * bytes of both files.
 */
#include "recorder/disk_index.h"
#include "recorder/record_item.h"
#include "tests/support/index_builder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Base of the record times, so that expected rows read as seconds after it. Rec subtracts it to
// derive a byte offset, so a start below it would wrap the unsigned difference.
constexpr uint32_t kT0 = 1700000000;

// The defaults select everything: all 16 channel bits (channel c is bit c - 1), the whole 32-bit
// time range, type bit 0x10, which accepts a record with one of the ordinary type bits, and lock
// filter 2, which does not filter. Filter 0 keeps locked records and 1 keeps unlocked ones, both
// on variant 1 indexes.
record_search_query Query(uint16_t channels = 0xFFFF, uint32_t start = 0, uint32_t end = 0xFFFFFFFF,
                          uint8_t types = 0x10, uint8_t lock = 2)
{
    record_search_query q;
    // Fields not assigned below must start at zero too; index_kind, for one, is compared after a
    // search has filled it in.
    std::memset(&q, 0, sizeof q);
    q.channel_mask = channels;
    q.type_mask = types;
    q.start_time = start;
    q.end_time = end;
    q.lock_filter = lock;
    return q;
}

// The start offset follows from the start time, 100 bytes a second, and the length is fixed at
// 4096. A record starting at kT0 + 100 therefore lies at offset 10000 and ends at 14096, which
// lets a test predict a row's offset and size. A test that needs a record without bytes sets
// endOffset back to startOffset.
IndexRecord Rec(uint8_t channel, uint32_t fileNo, uint32_t start, uint32_t end, uint8_t type = kIndexTypeSch,
                bool locked = false)
{
    IndexRecord r;
    r.channel = channel;
    r.fileNo = fileNo;
    r.startTime = start;
    r.endTime = end;
    r.startOffset = (start - kT0) * 100;
    r.endOffset = r.startOffset + 4096;
    r.type = type;
    r.locked = locked;
    return r;
}

// Reads the first n rows without a bounds check, so rows must hold at least n. Pass the expected
// count and not a search result of -1, which would give an empty list.
std::vector<uint32_t> Starts(const std::vector<record_search_row>& rows, int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(uint32_t(rows[size_t(i)].start_time));
    return out;
}

class DiskIndex : public ::testing::Test {
protected:
    // Each test gets its own empty root E; tests that need several media or several cases add
    // roots beside it under base_.
    void SetUp() override { root_ = MakeRoot("E"); }
    void TearDown() override
    {
        // An immutable file cannot be deleted, not even by root, so the flags must come off before
        // the fixture's temporary folder goes away. Clearing a flag adds nothing to immutable_,
        // which keeps this loop valid while it runs.
        for (const std::string& p : immutable_) SetImmutable(p, false);
    }

    std::string MakeRoot(const std::string& name)
    {
        fs::path p = base_ / name;
        fs::create_directories(p);
        return p.string();
    }

    // Makes a file unwritable even for root, as a write-protected card is. False when not permitted here.
    bool SetImmutable(const std::string& path, bool on)
    {
        // Read-only is enough for the flag calls, and it is the mode that still works once the
        // file is immutable, which the clearing in TearDown depends on.
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        // The present flags are read first so that the others the filesystem has set on the file
        // are written back unchanged. Setting the immutable flag needs a privilege and a
        // filesystem that supports it, hence the result for the caller to check.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        // Noted only once the flag is really set, so TearDown undoes what was done, even where a
        // test stops or skips half-way through its preparation.
        if (ok && on) immutable_.push_back(path);
        return ok;
    }

    // Takes the query by value, so what the search writes into it is lost here; a test that checks
    // index_kind calls SearchDiskIndexes itself.
    int Search(const std::string& root, record_search_query q, std::vector<record_search_row>& rows,
               int capacity = kSearchCapacity)
    {
        // The rows are zeroed anew so that nothing of an earlier search can pass for a result. At
        // least one row is allocated, which keeps rows.data() usable for the test with capacity 0,
        // while the search is still told the real capacity.
        rows.assign(size_t(std::max(capacity, 1)), record_search_row{});
        std::vector<std::string> roots{root};
        return SearchDiskIndexes(roots, 1, q, rows.data(), capacity);
    }

    fixture::TempFolder base_{"kalvo_index_"};
    std::string root_;
    std::vector<std::string> immutable_;
};

// ---- validation and opening --------------------------------------------------------------------------

TEST_F(DiskIndex, ValidationRefusesEachKindOfDamageWithItsLine)
{
    // One sound index serves as the base for each case; Build is called again inside the loop so
    // that damage from one case does not reach the next.
    IndexBuilder b(4);
    b.AddRecord(Rec(1, 0, kT0, kT0 + 60));
    struct Case { const char* what; int damage; const char* line; };
    // Damage -1 stands for none. The output is compared whole, so validation must stop at its
    // first complaint: a second line after the expected one would fail the case. A bad first_used
    // shares its line with bad counts.
    const Case cases[] = {
        {"sound", -1, ""},
        {"checksum", int(IndexDamage::Checksum), "verify error\n"},
        {"counts", int(IndexDamage::Counts), "count file error\n"},
        {"first_used", int(IndexDamage::FirstUsed), "count file error\n"},
        {"length", int(IndexDamage::Length), "file len error\n"},
        {"short header", int(IndexDamage::ShortHeader), "read file error\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = b.Build();
        if (c.damage >= 0) DamageIndex(bytes, IndexDamage(c.damage));
        std::string path = (base_ / "one.bin").string();
        ASSERT_TRUE(WriteBytes(path, bytes));
        int fd = ::open(path.c_str(), O_RDONLY);
        ::testing::internal::CaptureStdout();
        int valid = ValidateIndexFile(fd);
        std::string out = ::testing::internal::GetCapturedStdout();
        ::close(fd);
        EXPECT_EQ(valid, c.damage < 0 ? 1 : 0) << c.what;
        EXPECT_EQ(out, c.line) << c.what;
    }
}

TEST_F(DiskIndex, AnIndexOfMoreRecordFilesThanARecorderNumbersIsRefused)
{
    // N * 8208 + 512 is 16960 modulo 2^32: a 32-bit length would accept this small file.
    for (const uint32_t n : {523268u, 0x10000u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> bytes(16960, 0);
        PutU32(bytes, kIndexNrFilesAt, n);
        // With the checksum right, the refusal has to come from the count. The expected line also
        // fixes the order of the checks: 65536 files do not fit 16960 bytes either, yet the count
        // is what gets reported.
        FixIndexChecksum(bytes);
        std::string path = (base_ / "wrap.bin").string();
        ASSERT_TRUE(WriteBytes(path, bytes));
        int fd = ::open(path.c_str(), O_RDONLY);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ValidateIndexFile(fd), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "count file error\n");
        ::close(fd);
    }
}

// A stranger's index claims what it likes, and a sparse file lets it claim any length at little cost on
// the stick. The search's work is bounded by what a recorder writes: an index of 4 million blocks (33 GB
// apparent) is refused before one entry is read; the largest a recorder numbers costs its ring and its
// slots, and a search told to stop reads nothing more.
TEST_F(DiskIndex, AHostileIndexCostsNoMoreThanARecorderWrites)
{
    // The limit has to exceed the longer file, 512 + 4000000 * 8208 = 32832000512 bytes, because
    // extending a file counts its apparent length and not the space it takes.
    fixture::FileSizeLimit roomy(uint64_t(40) << 30);  // sparse files: nothing of that is written
    ASSERT_TRUE(roomy.Active());
    struct Case {
        uint32_t n;
        bool refused;
    };
    for (const Case c : {Case{4000000, true}, Case{0xFFFF, false}}) {
        SCOPED_TRACE(c.n);
        std::vector<uint8_t> header = IndexBuilder(1).Build();
        // Only the 512 header bytes of a one-file index are kept; the entries and blocks come from
        // the hole made below and read as zeros.
        header.resize(512);
        PutU32(header, kIndexNrFilesAt, c.n);
        PutU32(header, kIndexNrUsedAt, c.n);  // every entry in use
        FixIndexChecksum(header);
        const std::string root = MakeRoot("hostile" + std::to_string(c.n));
        for (const char* name : {"/INDEX00.bin", "/INDEX01.bin"}) {
            ASSERT_TRUE(WriteBytes(root + name, header));
            // The product is taken in 64 bits, since 4000000 * 8208 does not fit in 32. The file
            // gets the exact length its header claims, so the length check has no reason to refuse
            // it and the count alone decides.
            fs::resize_file(root + name, 512 + uint64_t(c.n) * 8208);
        }
        std::vector<record_search_row> rows(kSearchCapacity);
        record_search_query q = Query();
        std::vector<int> unreadable;
        WorkProgress progress;
        ::testing::internal::CaptureStdout();
        // Both cases return 0 rows: one medium is refused, and the other holds zeroed entries,
        // whose channel 0 selects nothing. The unreadable list is what tells the two apart, by the
        // medium's position in the list of roots.
        EXPECT_EQ(SearchDiskIndexes(std::vector<std::string>{root}, 1, q, rows.data(), kSearchCapacity, &unreadable,
                                    &progress),
                  0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.refused) {
            EXPECT_EQ(unreadable, std::vector<int>{0});
            EXPECT_EQ(progress.done.load(), 0) << "no entry read";
            EXPECT_NE(out.find("count file error"), std::string::npos) << out;
        } else {
            EXPECT_TRUE(unreadable.empty());
            EXPECT_LE(progress.done.load(), int64_t(c.n) + 16) << "the ring and the slots, each once";
            // The work expected is one step for each ring entry and one for each of 16 channel
            // slots, so 65535 + 16 = 65551 for this file.
            EXPECT_EQ(progress.total.load(), int64_t(c.n) + 16);

            WorkProgress stopped;
            // Set before the search starts, so not a single entry may be counted as done.
            stopped.cancel = true;
            EXPECT_EQ(SearchDiskIndexes(std::vector<std::string>{root}, 1, q, rows.data(), kSearchCapacity, nullptr,
                                        &stopped),
                      0);
            EXPECT_EQ(stopped.done.load(), 0);
        }
        fs::remove_all(root);
    }
}

// Whichever copy is spoiled (a damaged card, a clearing cut short in either copy) becomes a byte copy of
// the sound one at the next search, through a temporary file: nothing else is left in the root.
TEST_F(DiskIndex, ASpoiledCopyIsRepairedFromTheSoundOne)
{
    IndexBuilder b(4);
    b.AddRecord(Rec(2, 1, kT0, kT0 + 60));
    const std::vector<uint8_t> good = b.Build();
    for (const IndexDamage damage : {IndexDamage::Checksum, IndexDamage::Length}) {
        for (const bool firstSpoiled : {true, false}) {
            SCOPED_TRACE(std::string(firstSpoiled ? "first" : "second") + " copy, damage " +
                         std::to_string(int(damage)));
            // Starting from the sound bytes in each round matters, because the repair of the round
            // before has made both files equal again and only WriteIndexPair brings the damage
            // back.
            std::vector<uint8_t> bad = good;
            DamageIndex(bad, damage);
            ASSERT_TRUE(WriteIndexPair(root_, firstSpoiled ? bad : good, firstSpoiled ? good : bad));
            std::vector<record_search_row> rows;
            ::testing::internal::CaptureStdout();
            EXPECT_EQ(Search(root_, Query(), rows), 1);
            ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(ReadBytes(root_ + "/INDEX00.bin"), good);
            EXPECT_EQ(ReadBytes(root_ + "/INDEX01.bin"), good);
            // Two directory entries are the two index files; a third would be a temporary copy
            // left behind by the repair.
            EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
        }
    }
}

TEST_F(DiskIndex, SearchOpensReadOnlySoAWriteProtectedCardIsSearched)
{
    IndexBuilder b(4);
    b.AddRecord(Rec(1, 0, kT0, kT0 + 60));
    ASSERT_TRUE(WriteIndexPair(root_, b.Build()));

    IndexFilePair pair;
    // Without the third argument the pair is opened for searching. A write-protected card refuses
    // a writable open, so asking for one here would make such a card unsearchable.
    ASSERT_EQ(OpenIndexFilePair(pair, root_.c_str()), 1);
    EXPECT_EQ(::fcntl(pair.first, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(::fcntl(pair.second, F_GETFL) & O_ACCMODE, O_RDONLY);
    CloseIndexFilePair(pair);
    ASSERT_EQ(OpenIndexFilePair(pair, root_.c_str(), true), 1);
    EXPECT_EQ(::fcntl(pair.first, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(::fcntl(pair.second, F_GETFL) & O_ACCMODE, O_RDWR);  // the toggle keeps it in step
    CloseIndexFilePair(pair);

    // The short circuit leaves the second file alone when the first cannot be protected. If just
    // the first was protected, TearDown still releases it after the skip.
    if (!SetImmutable(root_ + "/INDEX00.bin", true) || !SetImmutable(root_ + "/INDEX01.bin", true))
        GTEST_SKIP() << "files cannot be made immutable here";
    std::vector<record_search_row> rows;
    EXPECT_EQ(Search(root_, Query(), rows), 1);
    record_search_query q = Query();
    // The row comes from the search just made and would match, so the 0 comes from the files
    // refusing to be opened for writing.
    EXPECT_EQ(ToggleRecordLockOnDisks(std::vector<std::string>{root_}, 1, q, rows[0], kSearchCapacity), 0);
}

TEST_F(DiskIndex, FailedRepairSearchesTheSecondCopy)
{
    IndexBuilder b(4);
    b.AddRecord(Rec(3, 2, kT0, kT0 + 60));
    std::vector<uint8_t> good = b.Build(), bad = good;
    DamageIndex(bad, IndexDamage::Checksum);

    // Each spoil function gets the path of the first copy and must leave something there that is
    // neither a sound index nor replaceable by the repair. It returns false if it could not do so,
    // which counts as a failed test and not as a skip.
    struct Case { const char* what; std::function<bool(const std::string&)> spoil; };
    const Case cases[] = {
        // The target cannot be opened for writing.
        {"first copy is a folder", [](const std::string& p) { return fs::create_directory(p); }},
        // A link on the medium is not followed, here to a device where every write would fail.
        {"first copy is a link", [](const std::string& p) { fs::create_symlink("/dev/full", p); return true; }},
        // The write-protected card: nothing can be written.
        {"immutable", [&](const std::string& p) { return WriteBytes(p, bad) && SetImmutable(p, true); }},
    };
    for (const Case& c : cases) {
        // The position of the case in the array numbers its folder. The loop must bind by
        // reference for this, as the address of a copy would give no index.
        std::string root = MakeRoot(std::string("R") + std::to_string(&c - cases));
        ASSERT_TRUE(WriteBytes(root + "/INDEX01.bin", good));
        if (!c.spoil(root + "/INDEX00.bin")) {
            ADD_FAILURE() << "cannot prepare " << c.what;
            continue;
        }
        std::vector<record_search_row> rows;
        ::testing::internal::CaptureStdout();
        int n = Search(root, Query(), rows);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(n, 1) << c.what;
        // Channel 3 occurs only in the sound copy's record, so this row shows that the second file
        // was read after the repair failed.
        EXPECT_EQ(rows[0].channel, 3) << c.what;
        EXPECT_NE(out.find("repair failed"), std::string::npos) << c.what << ": " << out;
        // The lock bit is never written into the second copy.
        IndexFilePair pair;
        ::testing::internal::CaptureStdout();
        // A pair opened for writing needs a sound first copy. Searching the second copy alone is
        // acceptable, but locking a record there alone would leave the copies apart.
        EXPECT_EQ(OpenIndexFilePair(pair, root.c_str(), true), 0) << c.what;
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(DiskIndex, RepairNoticesFailedWrites)
{
    // Four record files make an index of 512 + 4 * 8208 = 33344 bytes, so the limit of 4096 below
    // stops the repair well before its copy is complete.
    IndexBuilder b(4);
    b.AddRecord(Rec(3, 2, kT0, kT0 + 60));
    std::vector<uint8_t> good = b.Build(), bad = good;
    DamageIndex(bad, IndexDamage::Checksum);
    ASSERT_TRUE(WriteIndexPair(root_, bad, good));
    // Writes past 4 KiB fail, as on a card that fails part-way through the copy.
    fixture::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    std::vector<record_search_row> rows;
    ::testing::internal::CaptureStdout();
    int n = Search(root_, Query(), rows);
    std::string out = ::testing::internal::GetCapturedStdout();
    limit.Lift();
    EXPECT_EQ(n, 1);
    // Both lines are required together: the first tells that the copy broke off, the second that
    // the search went on without a repaired first file.
    EXPECT_NE(out.find("copy index file error\nrepair failed"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(root_ + "/INDEX01.bin"), good);
    // The first copy is as it was, not cut short where the writes began to fail, and no temporary
    // copy is left on the medium.
    EXPECT_EQ(ReadBytes(root_ + "/INDEX00.bin"), bad);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(DiskIndex, WritesNeverFollowALinkOffTheMedium)
{
    // Variant 1 is used here and the rows found in the first search are kept, since the toggle at
    // the end needs a row that would match.
    IndexBuilder b(4, 1);
    b.AddRecord(Rec(1, 0, kT0, kT0 + 60));
    std::vector<uint8_t> good = b.Build(), bad = good;
    DamageIndex(bad, IndexDamage::Checksum);
    std::string outside = (base_ / "outside.bin").string();
    ASSERT_TRUE(WriteBytes(outside, bad));
    ASSERT_TRUE(WriteBytes(root_ + "/INDEX01.bin", good));
    fs::create_symlink(outside, root_ + "/INDEX00.bin");
    std::vector<record_search_row> rows;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Search(root_, Query(), rows), 1);  // found in the second copy
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(outside), bad);

    // A sound first copy behind a link is neither read nor written by the toggle.
    ASSERT_TRUE(WriteBytes(outside, good));
    record_search_query q = Query();
    ::testing::internal::CaptureStdout();
    // The link now leads to a sound index that holds the very record asked for, so the 0 can only
    // come from refusing the link itself.
    EXPECT_EQ(ToggleRecordLockOnDisks(std::vector<std::string>{root_}, 1, q, rows[0], kSearchCapacity), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadBytes(outside), good);
}

TEST_F(DiskIndex, NeitherCopyValidOrOneMissing)
{
    IndexBuilder b(4);
    b.AddRecord(Rec(1, 0, kT0, kT0 + 60));
    std::vector<uint8_t> bad = b.Build();
    // Damaged counts in both copies leave nothing to repair from, so the open must fail instead of
    // choosing the less damaged one.
    DamageIndex(bad, IndexDamage::Counts);
    ASSERT_TRUE(WriteIndexPair(root_, bad, bad));
    IndexFilePair pair;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(OpenIndexFilePair(pair, root_.c_str()), 0);
    // Only the second copy present: it is copied to the first name and used.
    fs::remove(root_ + "/INDEX00.bin");
    ASSERT_TRUE(WriteBytes(root_ + "/INDEX01.bin", b.Build()));
    EXPECT_EQ(OpenIndexFilePair(pair, root_.c_str()), 1);
    ::testing::internal::GetCapturedStdout();
    CloseIndexFilePair(pair);
    // The copy made for a missing first file is looked for under the lower-case name, although the
    // pair above was written in upper case.
    EXPECT_EQ(ReadBytes(root_ + "/index00.bin"), b.Build());
}

TEST_F(DiskIndex, FileBinNamesAreUsedOnlyWhenBothAreSound)
{
    // Default pair: one record on channel 1; named pair: one record on channel 2.
    IndexBuilder def(2), named(2);
    def.AddRecord(Rec(1, 0, kT0, kT0 + 60));
    named.AddRecord(Rec(2, 0, kT0, kT0 + 60));

    // Builds the two 32-byte name fields. The buffer is at least 64 bytes while the names are
    // copied and is cut to the wanted size afterwards, so a short size cannot make a copy run past
    // the end. The second name is written last and overwrites whatever of a long first name passes
    // byte 32.
    auto fileBin = [](const std::string& a, const std::string& b, size_t size) {
        std::vector<uint8_t> v(std::max<size_t>(size, 64), 0);
        std::copy(a.begin(), a.end(), v.begin());
        std::copy(b.begin(), b.end(), v.begin() + 32);
        v.resize(size);
        return v;
    };
    struct Case { const char* what; std::vector<uint8_t> bytes; int channel; };
    // A name counts only if its zero lies inside its own field. In the case that runs on, "index"
    // and 27 letters fill exactly 32 bytes, so the field has no zero and reading on would join
    // both names. Cut to 40 bytes, the second field keeps 8 of its 10 characters; cut to 10, the
    // first name has no zero left. Each unusable name sends the search back to the default pair.
    const Case cases[] = {
        {"two good names", fileBin("indexA.bin", "indexB.bin", 64), 2},
        {"longer file, first 64 bytes count", fileBin("indexA.bin", "indexB.bin", 200), 2},
        {"second name in other case", fileBin("index00.bin", "INDEX01.BIN", 64), 1},
        {"name without its zero in 32 bytes", fileBin(std::string(32, 'x'), "indexB.bin", 64), 1},
        {"first name runs into the second", fileBin("index" + std::string(27, 'a') + ".bin", "indexB.bin", 64), 1},
        {"cut before the second zero", fileBin("indexA.bin", "indexB.bin", 40), 1},
        {"short file", fileBin("indexA.bin", "", 10), 1},
        {"name leaves the root", fileBin("indexA.bin", "index/../../indexB.bin", 64), 1},
    };
    for (const Case& c : cases) {
        std::string root = MakeRoot(std::string("F") + std::to_string(&c - cases));
        ASSERT_TRUE(WriteIndexPair(root, def.Build()));
        // The files are stored in another letter case than FILE.BIN gives, so the first two cases
        // also show that names are matched regardless of case.
        ASSERT_TRUE(WriteIndexPair(root, named.Build(), {}, "INDEXA.BIN", "indexb.bin"));
        ASSERT_TRUE(WriteBytes(root + "/FILE.BIN", c.bytes));
        std::vector<record_search_row> rows;
        ::testing::internal::CaptureStdout();
        int n = Search(root, Query(), rows);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(n, 1) << c.what;
        EXPECT_EQ(rows[0].channel, c.channel) << c.what;
    }
}

// ---- search --------------------------------------------------------------------------------------------

TEST(RecordTypeFilter, Table)
{
    struct Case { uint8_t flags, mask; int want; };
    // Mask bit 0x10 accepts a record with an ordinary type bit, so flags 0x04 pass it. The lock
    // bit 0x80 is no type: alone it fails even mask 0x1F, while 0x88 passes 0x08 through its type
    // bit. Mask bit 0x20 selects nothing by itself.
    const Case cases[] = {
        {0x01, 0x01, 1}, {0x02, 0x01, 0}, {0x06, 0x04, 1}, {0x88, 0x08, 1},
        {0x00, 0x10, 0},  // no type bits never pass
        {0x80, 0x1F, 0}, {0x04, 0x10, 1}, {0x01, 0x00, 0}, {0x01, 0x20, 0}, {0x01, 0x30, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchRecordType(c.flags, c.mask), c.want) << int(c.flags) << "/" << int(c.mask);
}

TEST_F(DiskIndex, SearchFillsRowsFromRingAndSlots)
{
    // Three blocks hold one record each: 6 and 2 stay in the ring, and 7 moves to the slot of
    // channel 5. The result must merge both sources and sort them by start time, newest first.
    IndexBuilder b(8);
    IndexRecord r = Rec(4, 6, kT0 + 100, kT0 + 160, kIndexTypeAlarm, true);
    r.attr1 = 0x11;
    r.attr2 = 0x22;
    r.car = "ABCDEFGHIJK";  // all 11 bytes, no terminating zero
    b.AddRecord(r);
    b.AddRecord(Rec(5, 2, kT0 + 200, kT0 + 260));
    b.AddRecord(Rec(5, 7, kT0 + 300, kT0 + 360));
    b.SetSlot(5, 7);
    b.SetFirstUsed(7);  // the ring wraps
    ASSERT_TRUE(WriteIndexPair(root_, b.Build()));

    std::vector<record_search_row> rows;
    record_search_query q = Query();
    rows.assign(4, record_search_row{});
    // The pattern marks rows the search has not touched. There are four rows but the search is
    // told of three, so the fourth reveals a write past the capacity.
    std::memset(rows.data(), 0xAB, rows.size() * sizeof rows[0]);
    ASSERT_EQ(SearchDiskIndexes(std::vector<std::string>{root_}, 1, q, rows.data(), 3), 3);
    EXPECT_EQ(Starts(rows, 3), (std::vector<uint32_t>{kT0 + 300, kT0 + 200, kT0 + 100}));
    // The search reports the index's variant through the query, here 0.
    EXPECT_EQ(q.index_kind, 0u);

    const record_search_row& a = rows[2];
    EXPECT_EQ(a.channel, 4);
    // The lock bit 0x80 and the alarm type bit 0x04 share this one byte.
    EXPECT_EQ(a.flags, 0x84);
    EXPECT_EQ(a.end_time, kT0 + 160);
    EXPECT_EQ(a.attr1, 0x11);
    EXPECT_EQ(a.attr2, 0x22);
    EXPECT_EQ(a.size, 4096u);
    // The record starts 100 seconds after kT0 and Rec places 100 bytes a second, so 100 * 100 =
    // 10000.
    EXPECT_EQ(a.offset, 10000u);
    EXPECT_EQ(a.tag, 0);
    EXPECT_EQ(a.disk_index, 0);
    EXPECT_EQ(a.file_no, 6);
    EXPECT_EQ(std::string(a.car, 11), "ABCDEFGHIJK");
    EXPECT_EQ(rows[0].file_no, 7);  // from the slot
    EXPECT_EQ(rows[0].channel, 5);
    // Nothing written past the rows found.
    record_search_row untouched;
    std::memset(&untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(std::memcmp(&rows[3], &untouched, sizeof untouched), 0);

    // Channel selection: channel 4 only.
    EXPECT_EQ(Search(root_, Query(1u << 3), rows), 1);
    EXPECT_EQ(rows[0].channel, 4);
}

TEST_F(DiskIndex, TimeRangeOffsetsAndBlockOrder)
{
    // All the records below go into block 0 in the order given, so they are scanned one after the
    // other. With the query from 1000 to 2000 seconds after kT0, a record from 950 to 1001
    // overlaps by one second and is returned, while one from 900 to 1000 merely touches the start
    // and is not.
    const uint32_t qs = kT0 + 1000, qe = kT0 + 2000;
    IndexBuilder b(4);
    b.AddRecord(Rec(1, 0, kT0 + 900, qs));            // ends at the query start: not returned
    b.AddRecord(Rec(1, 0, kT0 + 950, qs + 1));        // overlaps: returned
    IndexRecord empty = Rec(1, 0, qs + 10, qs + 20);  // no bytes: never returned
    empty.endOffset = empty.startOffset;
    b.AddRecord(empty);
    b.AddRecord(Rec(1, 0, qs + 30, qs + 20));         // ends before it starts
    b.AddRecord(Rec(1, 0, qe, qe + 10));              // starts at the query end: ends the block
    b.AddRecord(Rec(1, 0, qs + 40, qs + 50));         // would match, but the scan has ended
    ASSERT_TRUE(WriteIndexPair(root_, b.Build()));

    std::vector<record_search_row> rows;
    ASSERT_EQ(Search(root_, Query(0xFFFF, qs, qe), rows), 1);
    // This also shows that the record placed after the one starting at the query end was not
    // reached, although its times lie inside the range.
    EXPECT_EQ(rows[0].start_time, kT0 + 950);
}

TEST_F(DiskIndex, LockFilterAppliesOnlyToVariantOne)
{
    for (uint8_t variant : {0, 1}) {
        IndexBuilder b(2, variant);
        b.AddRecord(Rec(1, 0, kT0, kT0 + 10, kIndexTypeSch, true));
        b.AddRecord(Rec(1, 0, kT0 + 20, kT0 + 30, kIndexTypeSch, false));
        std::string root = MakeRoot("V" + std::to_string(variant));
        ASSERT_TRUE(WriteIndexPair(root, b.Build()));
        std::vector<record_search_row> rows;
        // Lock filter 0 asks for locked records. Variant 0 ignores it and returns both records;
        // variant 1 returns the locked one, and filter 1 below returns the other.
        record_search_query q = Query(0xFFFF, 0, 0xFFFFFFFF, 0x10, 0);
        int n = Search(root, q, rows);
        if (variant == 0) {
            EXPECT_EQ(n, 2);
        } else {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(rows[0].flags & 0x80, 0x80);
            EXPECT_EQ(Search(root, Query(0xFFFF, 0, 0xFFFFFFFF, 0x10, 1), rows), 1);
            EXPECT_EQ(rows[0].flags & 0x80, 0);
        }
    }
}

TEST_F(DiskIndex, VariantOneTakesEachRecordsOwnChannel)
{
    IndexBuilder b(4, 1);
    b.AddRecord(Rec(2, 1, kT0, kT0 + 10));
    b.AddRecord(Rec(3, 1, kT0 + 20, kT0 + 30));  // other channel in the same block
    b.AddRecord(Rec(2, 1, kT0 + 40, kT0 + 50));  // found although an unselected record came first
    b.AddRecord(Rec(3, 3, kT0 + 60, kT0 + 70));
    b.SetSlot(3, 3);
    ASSERT_TRUE(WriteIndexPair(root_, b.Build()));
    std::vector<record_search_row> rows;
    // Mask bit 1 is channel 2. In variant 0 the channel comes from the block's entry; here each
    // record carries its own, so the channel 3 record in the middle is left out without ending the
    // block.
    record_search_query q = Query(1u << 1);
    rows.assign(8, {});
    ASSERT_EQ(SearchDiskIndexes(std::vector<std::string>{root_}, 1, q, rows.data(), 8), 2);
    EXPECT_EQ(q.index_kind, 1u);
    EXPECT_EQ(Starts(rows, 2), (std::vector<uint32_t>{kT0 + 40, kT0}));
    // Channel 3 has one record inside channel 2's block and one in its own slot. The slot's record
    // is newer and sorts first, with file number 3.
    ASSERT_EQ(Search(root_, Query(1u << 2), rows), 2);
    EXPECT_EQ(rows[0].channel, 3);
    EXPECT_EQ(rows[0].file_no, 3);
}

TEST_F(DiskIndex, EmptyRingFindsOnlySlots)
{
    IndexBuilder b(4);
    b.AddRecord(Rec(9, 2, kT0, kT0 + 10));
    b.SetSlot(9, 2);
    std::vector<uint8_t> bytes = b.Build();
    // Moving the one block into a slot leaves the ring empty. A search that stopped at a used
    // count of zero would miss the slot's record.
    ASSERT_EQ(GetU32(bytes, kIndexNrUsedAt), 0u);
    ASSERT_TRUE(WriteIndexPair(root_, bytes));
    std::vector<record_search_row> rows;
    ASSERT_EQ(Search(root_, Query(), rows), 1);
    EXPECT_EQ(rows[0].channel, 9);
    // Clearing bit 8 removes channel 9, so a slot obeys the channel mask just as the ring does.
    EXPECT_EQ(Search(root_, Query(0xFFFF & ~(1u << 8)), rows), 0);
}

TEST_F(DiskIndex, CapacityExceededGivesMinusOneWithSortedRows)
{
    IndexBuilder b(4);
    b.AddRecord(Rec(1, 0, kT0 + 10, kT0 + 20));
    b.AddRecord(Rec(1, 0, kT0 + 30, kT0 + 40));
    b.AddRecord(Rec(1, 0, kT0 + 50, kT0 + 60));
    ASSERT_TRUE(WriteIndexPair(root_, b.Build()));
    std::vector<record_search_row> rows;
    EXPECT_EQ(Search(root_, Query(), rows, 2), -1);
    // The buffer fills in scan order, oldest first, and is sorted afterwards. With room for two of
    // the three records, those at 10 and 30 seconds are kept and the newest, at 50, is lost; the
    // -1 tells the caller that the list is incomplete.
    EXPECT_EQ(Starts(rows, 2), (std::vector<uint32_t>{kT0 + 30, kT0 + 10}));
    // With no room at all, the first match already exceeds the capacity, so the result is -1 and
    // not 0.
    EXPECT_EQ(Search(root_, Query(), rows, 0), -1);
}

TEST_F(DiskIndex, TwoMediaKeepTheirPositions)
{
    // The first medium has no index at all. The row must still carry 1, the second root's position
    // in the list, because a caller uses that number to get back to the right medium.
    std::string bad = MakeRoot("D"), good = MakeRoot("G");
    IndexBuilder b(2);
    b.AddRecord(Rec(1, 1, kT0, kT0 + 10));
    ASSERT_TRUE(WriteIndexPair(good, b.Build()));
    std::vector<record_search_row> rows(8);
    record_search_query q = Query();
    // The count may exceed the list; it is cut to the list.
    ASSERT_EQ(SearchDiskIndexes(std::vector<std::string>{bad, good}, 5, q, rows.data(), 8), 1);
    EXPECT_EQ(rows[0].disk_index, 1);
    const char* none[] = {nullptr};
    EXPECT_EQ(SearchDiskIndexes(none, 0, q, rows.data(), 8), 0);
}

// ---- untrusted index contents ------------------------------------------------------------------------

TEST_F(DiskIndex, WildCountsAndNumbersAreBounded)
{
    // Blocks 0 to 2 lie in the ring and block 3 in the slot of channel 2. Each wild value below
    // hits a different one, and the two rows that remain come from block 0 and from channel 2's
    // slot, whose bad counts are cut while their block numbers are valid.
    const uint32_t n = 4;
    IndexBuilder b(n);
    b.AddRecord(Rec(1, 0, kT0, kT0 + 10));
    b.AddRecord(Rec(1, 1, kT0 + 20, kT0 + 30));
    b.AddRecord(Rec(1, 2, kT0 + 40, kT0 + 50));
    b.AddRecord(Rec(2, 3, kT0 + 60, kT0 + 70));
    b.SetSlot(2, 3);
    std::vector<uint8_t> bytes = b.Build();
    // Block 0 claims 1000 records in use: only its 256 are read.
    PutU16(bytes, IndexBuilder::FileEntryOffset(0) + 6, 1000);
    // Block 1's entry names file 4 (= N) and then file 0xFFFFFFFF.
    PutU32(bytes, IndexBuilder::FileEntryOffset(1), n);
    // With four blocks the valid numbers are 0 to 3. The value 4 is the first one outside, and
    // this one would wrap if an offset were computed from it in 32 bits.
    PutU32(bytes, IndexBuilder::FileEntryOffset(2), 0xFFFFFFFF);
    // Channel 2's slot claims 300 records.
    PutU16(bytes, IndexBuilder::SlotOffset(2) + 2, 300);
    // Channel 3's slot names block N.
    PutU16(bytes, IndexBuilder::SlotOffset(3), uint16_t(n));
    PutU16(bytes, IndexBuilder::SlotOffset(3) + 2, 0);
    // An end time at the maximum stops the slot from being passed over as too old, so its block
    // number must be the reason it gives nothing.
    PutU32(bytes, IndexBuilder::SlotOffset(3) + 8, 0xFFFFFFFF);
    FixIndexChecksum(bytes);
    ASSERT_TRUE(WriteIndexPair(root_, bytes));
    std::vector<record_search_row> rows;
    ASSERT_EQ(Search(root_, Query(), rows), 2);
    EXPECT_EQ(Starts(rows, 2), (std::vector<uint32_t>{kT0 + 60, kT0}));
}

TEST_F(DiskIndex, ChannelOutsideOneToSixteenSelectsNothing)
{
    for (uint8_t channel : {0, 17, 33, 0xFF}) {
        IndexBuilder b(2);
        b.AddRecord(Rec(1, 0, kT0, kT0 + 10));
        std::vector<uint8_t> bytes = b.Build();
        // This byte is the channel in the block's entry, which selects the whole block. Everything
        // else in the index stays sound, so the missing row can only come from the channel.
        PutU8(bytes, IndexBuilder::FileEntryOffset(0) + 4, channel);
        FixIndexChecksum(bytes);
        std::string root = MakeRoot("C" + std::to_string(channel));
        ASSERT_TRUE(WriteIndexPair(root, bytes));
        std::vector<record_search_row> rows;
        // Channel 33 shifted by its wild count would pick channel 1's bit.
        EXPECT_EQ(Search(root, Query(0x0001), rows), 0) << int(channel);
        EXPECT_EQ(Search(root, Query(0xFFFF), rows), 0) << int(channel);
    }
}

TEST_F(DiskIndex, FailedBlockReadGivesNoRows)
{
    IndexBuilder b(3);
    b.AddRecord(Rec(1, 0, kT0, kT0 + 10));
    b.AddRecord(Rec(1, 2, kT0 + 20, kT0 + 30));
    ASSERT_TRUE(WriteIndexPair(root_, b.Build()));
    IndexFilePair pair;
    // Opening checks the length, so the file has to be sound here and is cut only afterwards.
    ASSERT_EQ(OpenIndexFilePair(pair, root_.c_str()), 1);
    // The file shrinks under the open pair: block 2 can no longer be read.
    ASSERT_EQ(::truncate((root_ + "/INDEX00.bin").c_str(), off_t(IndexBuilder::RecordOffset(3, 2, 0))), 0);
    std::vector<record_search_row> rows(4);
    record_search_query q = Query();
    ::testing::internal::CaptureStdout();
    int n = SearchIndexFilePair(pair, q, rows.data(), 4, 0, 0);
    ::testing::internal::GetCapturedStdout();
    CloseIndexFilePair(pair);
    // Block 0 was read before block 2 failed. Its row is kept, and the failed block adds neither a
    // row nor leftover data, as the zero in the second row shows.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rows[0].start_time, kT0);
    EXPECT_EQ(rows[1].start_time, 0u);
}

TEST_F(DiskIndex, RunsOfBlocksAreReadWholeAndCutWhereTheFileEnds)
{
    // 70 consecutive blocks (more than one read's worth), two records each, ring starting mid-way.
    constexpr uint32_t n = 70;
    IndexBuilder b(n);
    for (uint32_t block = 0; block < n; ++block) {
        b.AddRecord(Rec(uint8_t(block % 16 + 1), block, kT0 + block * 100, kT0 + block * 100 + 10));
        b.AddRecord(Rec(uint8_t(block % 16 + 1), block, kT0 + block * 100 + 20, kT0 + block * 100 + 30));
    }
    // The ring starts at entry 50, so reading it in order means entries 50 to 69 and then 0 to 49.
    // The blocks must still come out as 0 to 69.
    b.SetFirstUsed(50);
    ASSERT_TRUE(WriteIndexPair(root_, b.Build()));
    IndexFilePair pair;
    ASSERT_EQ(OpenIndexFilePair(pair, root_.c_str()), 1);
    std::vector<record_search_row> rows(2 * n);
    record_search_query q = Query();
    ASSERT_EQ(SearchIndexFilePair(pair, q, rows.data(), int(rows.size()), 0, 0), int(2 * n));
    // SearchIndexFilePair gives rows in ring order, oldest first, without the newest-first sort of
    // a whole search. Row 3, for example, is the second record of block 1: file 1, start kT0 + 100
    // + 20.
    for (uint32_t i = 0; i < 2 * n; ++i) {
        ASSERT_EQ(rows[i].file_no, i / 2) << i;
        ASSERT_EQ(rows[i].start_time, kT0 + i / 2 * 100 + i % 2 * 20) << i;
    }
    // The file now ends inside block 45's second record: blocks 0..44 are still found, nothing more.
    ASSERT_EQ(::truncate((root_ + "/INDEX00.bin").c_str(), off_t(IndexBuilder::RecordOffset(n, 45, 1) + 5)), 0);
    std::fill(rows.begin(), rows.end(), record_search_row{});
    ::testing::internal::CaptureStdout();
    int found = SearchIndexFilePair(pair, q, rows.data(), int(rows.size()), 0, 0);
    ::testing::internal::GetCapturedStdout();
    CloseIndexFilePair(pair);
    // Blocks 0 to 44 with two records each give 90 rows. Block 45's first record is still complete
    // in the file, but a block that cannot be read whole gives nothing.
    ASSERT_EQ(found, 90);
    EXPECT_EQ(rows[89].file_no, 44);
    EXPECT_EQ(rows[90].start_time, 0u);
}

TEST_F(DiskIndex, TheLastBlockOfTheLargestIndexIsReached)
{
    // A sparse index of the most record files a recorder numbers (65535, about 538 MB); the one record
    // lies in the last block, beyond 2^29 bytes.
    constexpr uint32_t n = 0xFFFF;
    std::vector<uint8_t> header(512, 0);
    PutU32(header, kIndexNrFilesAt, n);
    PutU32(header, kIndexNrUsedAt, 1);
    // With 65535 blocks the last valid number is 65534, so 0xFFFF names no block. Slots left at
    // zero would name block 0 instead.
    for (int c = 0; c < 33; ++c) PutU16(header, IndexBuilder::SlotOffset(c), 0xFFFF);
    FixIndexChecksum(header);
    std::vector<uint8_t> entry(16, 0), rec(32, 0);
    // Entry 0 of the ring names the last block, so a single entry leads the search to the far end
    // of the file. The bytes after the file number and channel stay zero and are followed by the
    // start and end times.
    PutU32(entry, 0, n - 1);
    PutU8(entry, 4, 1);
    PutU32(entry, 8, kT0);
    PutU32(entry, 12, kT0 + 10);
    PutU8(rec, 0, kIndexTypeMan);
    PutU32(rec, 16, kT0);
    PutU32(rec, 20, kT0 + 10);
    // The record's start and end offsets; the row's size is their difference, 1024 - 512 = 512.
    PutU32(rec, 24, 512);
    PutU32(rec, 28, 1024);
    // Room for the sparse files above the test programs' usual limit, and not more.
    fixture::FileSizeLimit limit(IndexBuilder::FileLength(n));
    ASSERT_TRUE(limit.Active());
    // Sets the full length first, 512 + 65535 * 8208 = 537911792 bytes, and then writes three
    // small pieces. The last block starts 8192 bytes before the end, at 537903600, above 2^29 =
    // 536870912. A false result makes the test skip, as a disk without sparse files may not have
    // the room.
    auto writeSparse = [&](const std::string& path) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        bool ok = fd >= 0 && ::ftruncate(fd, off_t(IndexBuilder::FileLength(n))) == 0 &&
                  ::pwrite(fd, header.data(), 512, 0) == 512 &&
                  ::pwrite(fd, entry.data(), 16, off_t(IndexBuilder::FileEntryOffset(0))) == 16 &&
                  ::pwrite(fd, rec.data(), 32, off_t(IndexBuilder::RecordOffset(n, n - 1, 0))) == 32;
        if (fd >= 0) ::close(fd);
        return ok;
    };
    if (!writeSparse(root_ + "/INDEX00.bin") || !writeSparse(root_ + "/INDEX01.bin"))
        GTEST_SKIP() << "no room for a sparse file";

    IndexFilePair pair;
    ASSERT_EQ(OpenIndexFilePair(pair, root_.c_str()), 1);
    // Record 255 is the last of its block, so the offset must come to 32 bytes before the end of
    // the file.
    EXPECT_EQ(RecordInfoOffset(pair, n - 1, 255), IndexBuilder::RecordOffset(n, n - 1, 255));
    std::vector<record_search_row> rows(2);
    record_search_query q = Query();
    // The 7 and the 3 are handed through to each row as its tag and its disk index.
    ASSERT_EQ(SearchIndexFilePair(pair, q, rows.data(), 2, 7, 3), 1);
    CloseIndexFilePair(pair);
    EXPECT_EQ(rows[0].file_no, uint16_t(n - 1));
    EXPECT_EQ(rows[0].size, 512u);
    EXPECT_EQ(rows[0].tag, 7);
    EXPECT_EQ(rows[0].disk_index, 3);
}

// ---- order -------------------------------------------------------------------------------------------

TEST(SortSearchRows, NewestFirstWithTheExchangePatternForTies)
{
    // The tag carries a letter that identifies a row, so the order among equal start times can be
    // seen.
    auto sorted = [](std::vector<std::pair<uint32_t, uint8_t>> in) {
        std::vector<record_search_row> rows(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            rows[i].start_time = in[i].first;
            rows[i].tag = in[i].second;
        }
        SortSearchRows(rows.data(), int(rows.size()));
        std::vector<std::pair<uint32_t, uint8_t>> out;
        for (const auto& r : rows) out.emplace_back(r.start_time, r.tag);
        return out;
    };
    using V = std::vector<std::pair<uint32_t, uint8_t>>;
    // Passes over neighbours swap whenever the left start is not greater, equal ones included.
    // From 5a 9b 9c the first pass gives 9b 5a 9c and then 9b 9c 5a, and the second swaps the
    // equal pair into 9c 9b 5a. With the smallest already last, 9a 9b 5c is swapped twice and ends
    // as it began, so ties are neither simply kept nor simply reversed.
    EXPECT_EQ(sorted({{5, 'a'}, {9, 'b'}, {9, 'c'}}), (V{{9, 'c'}, {9, 'b'}, {5, 'a'}}));
    EXPECT_EQ(sorted({{9, 'a'}, {9, 'b'}, {5, 'c'}}), (V{{9, 'a'}, {9, 'b'}, {5, 'c'}}));
    EXPECT_EQ(sorted({{9, 'a'}, {9, 'b'}, {9, 'c'}}), (V{{9, 'c'}, {9, 'b'}, {9, 'a'}}));
    EXPECT_EQ(sorted({{1, 'a'}, {0xFFFFFFFF, 'b'}}), (V{{0xFFFFFFFF, 'b'}, {1, 'a'}}));  // unsigned
    EXPECT_EQ(sorted({}), V{});
}

TEST(SortSearchRows, MatchesTheLiteralExchangeSortOnRandomRows)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 600; ++round) {
        size_t n = round == 599 ? 4000 : 1 + rng() % (round < 500 ? 40 : 400);  // the last: a full page
        uint32_t spread = 1 + rng() % (round % 3 == 0 ? 3 : 40);  // from nearly all equal to few ties
        std::vector<record_search_row> rows(n), want;
        for (size_t i = 0; i < n; ++i) {
            // Random bytes fill the whole row so that comparing memory also catches a sort that
            // moves some fields and forgets others. The file number then makes each row unique,
            // which exposes a different order among ties.
            std::memset(&rows[i], int(rng() & 0xFF), sizeof rows[i]);
            rows[i].start_time = 0xFFFFFFF0u - rng() % spread;
            rows[i].file_no = uint16_t(i);
        }
        want = rows;
        // The reference order, defined by the swap on equal start times. It takes n * (n - 1) / 2
        // comparisons, nearly 8 million for the last round's 4000 rows, which is why just one
        // round is that large.
        for (size_t k = 1; k < n; ++k)
            for (size_t i = 0; i + k < n; ++i)
                if (want[i].start_time <= want[i + 1].start_time) std::swap(want[i], want[i + 1]);
        SortSearchRows(rows.data(), int(n));
        ASSERT_EQ(std::memcmp(rows.data(), want.data(), n * sizeof rows[0]), 0) << "round " << round;
    }
}

// ---- lock toggle -------------------------------------------------------------------------------------

TEST_F(DiskIndex, ToggleFlipsOnlyTheLockBitInBothCopies)
{
    IndexBuilder b(4, 1);
    b.AddRecord(Rec(2, 0, kT0, kT0 + 10, kIndexTypeMtd, true));
    b.AddRecord(Rec(2, 0, kT0 + 20, kT0 + 30, kIndexTypeAlarm, false));
    b.AddRecord(Rec(3, 1, kT0 + 40, kT0 + 50, kIndexTypeMan, false));
    b.SetSlot(3, 1);
    std::vector<uint8_t> original = b.Build();
    ASSERT_TRUE(WriteIndexPair(root_, original));
    const std::vector<std::string> roots{root_};
    // With four record files, block 0 begins at 512 + 4 * 16 = 576 and block 1 at 576 + 8192 =
    // 8768. The flags are the first byte of a record, so these offsets point straight at the lock
    // bits.
    const uint64_t first = IndexBuilder::RecordOffset(4, 0, 0), slotRec = IndexBuilder::RecordOffset(4, 1, 0);

    std::vector<record_search_row> rows;
    ASSERT_EQ(Search(root_, Query(), rows), 3);
    // Rows are newest first: index 0 is the slot's record at 40 seconds and index 2 the locked one
    // at 0.
    const record_search_row locked = rows[2], slotted = rows[0];
    record_search_query q = Query();
    ASSERT_EQ(ToggleRecordLockOnDisks(roots, 1, q, locked, kSearchCapacity), 1);
    std::vector<uint8_t> now = ReadBytes(root_ + "/INDEX00.bin");
    EXPECT_EQ(now[first], kIndexTypeMtd);
    EXPECT_EQ(ReadBytes(root_ + "/INDEX01.bin"), now);  // the second copy follows
    now[first] = original[first];
    // The checksum can stay as it is because it does not cover the records; the searches that
    // follow still accept the file.
    EXPECT_EQ(now, original);  // nothing else changed, not even the checksum

    ASSERT_EQ(ToggleRecordLockOnDisks(roots, 1, q, locked, kSearchCapacity), 1);
    EXPECT_EQ(ReadBytes(root_ + "/INDEX00.bin"), original);
    EXPECT_EQ(ReadBytes(root_ + "/INDEX01.bin"), original);

    // A record of a channel slot.
    ASSERT_EQ(ToggleRecordLockOnDisks(roots, 1, q, slotted, kSearchCapacity), 1);
    EXPECT_EQ(ReadBytes(root_ + "/INDEX00.bin")[slotRec], 0x80 | kIndexTypeMan);

    // Unknown record, or one that more than the limit of matches precede.
    record_search_row stranger = locked;
    // A record is recognised by its end time as well as its start, so one second of difference is
    // enough to find nothing.
    stranger.end_time += 1;
    EXPECT_EQ(ToggleRecordLockOnDisks(roots, 1, q, stranger, kSearchCapacity), 0);
    IndexFilePair pair;
    ASSERT_EQ(OpenIndexFilePair(pair, root_.c_str(), true), 1);
    // One match, the record at kT0, is scanned before this one. A limit of 0 is exceeded by it and
    // gives -1, while a limit of 1 just lets the scan reach the record.
    EXPECT_EQ(ToggleRecordLock(pair, q, rows[1], 0), -1);
    EXPECT_EQ(ToggleRecordLock(pair, q, rows[1], 1), 1);
    CloseIndexFilePair(pair);
    // A pair opened for searching never writes.
    ASSERT_EQ(OpenIndexFilePair(pair, root_.c_str()), 1);
    // The record exists and would match, so the 0 comes from the pair's read-only mode.
    EXPECT_EQ(ToggleRecordLock(pair, q, locked, kSearchCapacity), 0);
    CloseIndexFilePair(pair);
}

// A damaged or stale header may name one block in two slots, or in a slot and the ring: its records are
// still listed once, and the toggle flips its record once and says so.
TEST_F(DiskIndex, ABlockNamedTwiceIsScannedOnce)
{
    struct Case { const char* what; int otherChannel; uint32_t block; };
    const Case cases[] = {
        {"two slots", 5, 1},        // channel 5's slot copies channel 3's
        {"a slot and the ring", 5, 0},  // channel 5's slot names the ring's block 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = MakeRoot(std::string("B") + std::to_string(&c - cases));
        IndexBuilder b(4, 1);
        b.AddRecord(Rec(3, 0, kT0, kT0 + 10));
        b.AddRecord(Rec(3, 1, kT0 + 40, kT0 + 50));
        b.AddRecord(Rec(3, 1, kT0 + 60, kT0 + 70));
        b.SetSlot(3, 1);
        std::vector<uint8_t> bytes = b.Build();
        // The slot is patched by hand to name a block that is already in use elsewhere. The index
        // is variant 1, so the block's records keep their own channel 3 and would be listed a
        // second time if the block were scanned again.
        const uint64_t slot = IndexBuilder::SlotOffset(c.otherChannel);
        PutU16(bytes, slot, uint16_t(c.block));
        // This field holds the index of the block's last record, not a count: block 1 has two
        // records, so 1, and block 0 has one, so 0.
        PutU16(bytes, slot + 2, c.block == 1 ? 1 : 0);
        PutU32(bytes, slot + 4, kT0);
        PutU32(bytes, slot + 8, kT0 + 100);
        FixIndexChecksum(bytes);
        ASSERT_TRUE(WriteIndexPair(root, bytes));

        std::vector<record_search_row> rows;
        ASSERT_EQ(Search(root, Query(), rows), 3);
        EXPECT_EQ(Starts(rows, 3), (std::vector<uint32_t>{kT0 + 60, kT0 + 40, kT0}));

        const uint64_t at = IndexBuilder::RecordOffset(4, c.block, 0);
        // The first record of block 1 is the one at 40 seconds, row 1; that of block 0 is at 0
        // seconds, row 2. Row 0 is block 1's second record.
        const record_search_row target = rows[c.block == 1 ? 1 : 2];
        record_search_query q = Query();
        // The first toggle sets the lock bit and the second clears it. If the block were scanned
        // twice within one toggle, the bit would flip back and the file would look unchanged.
        for (uint8_t want : {uint8_t(0x80 | kIndexTypeSch), kIndexTypeSch}) {
            ASSERT_EQ(ToggleRecordLockOnDisks(std::vector<std::string>{root}, 1, q, target, kSearchCapacity), 1);
            std::vector<uint8_t> now = ReadBytes(root + "/INDEX00.bin");
            EXPECT_EQ(now[at], want);
            now[at] = bytes[at];
            EXPECT_EQ(now, bytes) << "one bit changed";
        }
    }
}

// The lock set from the player survives the next repair from the second copy; a second copy that holds
// something else at that place is left alone.
TEST_F(DiskIndex, TheLockSurvivesARepairFromTheSecondCopy)
{
    IndexBuilder b(4, 1);
    b.AddRecord(Rec(2, 0, kT0, kT0 + 10));
    b.AddRecord(Rec(2, 0, kT0 + 20, kT0 + 30));
    std::vector<uint8_t> original = b.Build();
    ASSERT_TRUE(WriteIndexPair(root_, original));
    const std::vector<std::string> roots{root_};
    std::vector<record_search_row> rows;
    ASSERT_EQ(Search(root_, Query(), rows), 2);
    record_search_query q = Query();
    // Row 1 is the older record, at kT0. The toggle must reach both copies, since the repair below
    // overwrites the first file with the second.
    ASSERT_EQ(ToggleRecordLockOnDisks(roots, 1, q, rows[1], kSearchCapacity), 1);

    std::vector<uint8_t> first = ReadBytes(root_ + "/INDEX00.bin");
    DamageIndex(first, IndexDamage::Checksum);
    ASSERT_TRUE(WriteBytes(root_ + "/INDEX00.bin", first));
    ::testing::internal::CaptureStdout();
    // Lock filter 0 keeps locked records, so one row means that the mark came back from the second
    // copy.
    const int found = Search(root_, Query(0xFFFF, 0, 0xFFFFFFFF, 0x10, 0), rows);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(found, 1) << "locked records only";
    EXPECT_EQ(rows[0].start_time, kT0);

    // The second copy's record differs (its end time): only the first copy is written.
    const uint64_t second = IndexBuilder::RecordOffset(4, 0, 1);
    std::vector<uint8_t> other = original;
    // The end time lies 20 bytes into the record and changes from 30 to 31 seconds. The checksum
    // need not be redone, as it does not cover records, so both copies count as sound and no
    // repair evens them out.
    PutU32(other, second + 20, kT0 + 31);
    ASSERT_TRUE(WriteIndexPair(root_, original, other));
    ASSERT_EQ(Search(root_, Query(), rows), 2);
    // The toggle reports success although one file was written: the first copy is the one
    // searched, and the second is changed only where it holds the same record.
    ASSERT_EQ(ToggleRecordLockOnDisks(roots, 1, q, rows[0], kSearchCapacity), 1);
    EXPECT_EQ(ReadBytes(root_ + "/INDEX00.bin")[second], 0x80 | kIndexTypeSch);
    EXPECT_EQ(ReadBytes(root_ + "/INDEX01.bin"), other);
}

TEST(RecordItemDefaults, EmptyItemHasNoWindow)
{
    RecordItem item;
    EXPECT_EQ(item.nRow, 0);
    // Window 0 could be a real one, so an item that belongs to none starts at -1.
    EXPECT_EQ(item.nWindow, -1);
    EXPECT_EQ(item.row.start_time, 0u);
    EXPECT_TRUE(item.filename.empty() && item.car.empty());
}

}  // namespace
