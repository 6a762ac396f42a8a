/*
 * Checks how picture cards are read, found, searched and exported. Each test builds a card's bytes
 * from a spec, sometimes damaged on purpose, writes them under a temporary folder and lists the
 * pictures with ReadPictureCardFile, which returns their number or -1. The export tests pass the
 * listed entries on to the export functions, which go back to the card for the bytes, so a card
 * changed after the listing matters. The index of an entry is set by the test before an export
 * where the file name is checked.
 */
#include "exports/progress_protocol.h"
#include "platform/fd_io.h"
#include "recorder/picture_card.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/index_builder.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kT0 = 1700000000;
// The largest int32_t: with 0 as the start, the range takes in the span of every card built here.
constexpr int32_t kMax = 0x7FFFFFFF;

// The date is a decimal number read as day, month, year: 150324 with the time text 080509 is
// exported as 20240315080509.
PictureSpec Picture(std::vector<uint8_t> jpeg, std::string timeText = "080509", uint32_t date = 150324)
{
    PictureSpec p;
    p.jpeg = std::move(jpeg);
    p.timeText = std::move(timeText);
    p.date = date;
    return p;
}

class PictureCardTest : public ::testing::Test {
protected:
    // Makes the root folder when needed and returns the card's full path. A failed write is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::string WriteCard(const fs::path& root, int n, const std::vector<uint8_t>& bytes)
    {
        fs::create_directories(root);
        const std::string path = (root / PictureCardName(n)).string();
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }

    PictureCardSpec TwoPictures() const
    {
        // 10199 stands for 010199, as a number keeps no leading zero: 1 January of year 99.
        PictureCardSpec spec{kT0, kT0 + 60, {Picture(TinyJpeg()), Picture(PatternBytes(5000, 2), "235959", 10199)}, {}};
        spec.pictures[1].traineeId = std::string(20, 'T');  // no terminator
        spec.pictures[1].driverId = "D-42";
        spec.pictures[1].latitude = "N1.5";
        return spec;
    }

    fixture::TempFolder folder;
};

TEST_F(PictureCardTest, ListsEveryPictureOfACardWhoseSpanMeetsTheRange)
{
    const PictureCardSpec spec = TwoPictures();
    const std::string path = WriteCard(folder / "E", 1, BuildPictureCard(spec));
    std::vector<PictureEntry> entries;
    // The span only touches the range at its end; both pictures are listed.
    ASSERT_EQ(ReadPictureCardFile(path, kT0 + 60, kT0 + 1000, entries), 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].picture_size, TinyJpeg().size());
    EXPECT_EQ(entries[0].data_offset, PictureDataOffset(spec, 0));
    EXPECT_EQ(entries[1].data_offset, PictureDataOffset(spec, 1));
    EXPECT_EQ(entries[1].card_path, path);
    // All 20 characters come back and nothing after them, although no terminator marks their end.
    EXPECT_EQ(entries[1].trainee_id, std::u16string(20, u'T'));
    EXPECT_EQ(entries[1].driver_id, u"D-42");
    EXPECT_EQ(entries[1].latitude, u"N1.5");
    // The two-digit year is counted from 2000, so 99 becomes 2099 and not 1999.
    const PictureTime t = entries[1].time;
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::vector<int>{2099, 1, 1, 23, 59, 59}));

    std::vector<PictureEntry> none;
    // The card spans kT0 to kT0 + 60 with both ends included, so these two ranges miss it by one
    // second each. That gives 0 and not -1, because the card itself can be read.
    EXPECT_EQ(ReadPictureCardFile(path, kT0 + 61, kT0 + 100, none), 0);
    EXPECT_EQ(ReadPictureCardFile(path, 0, kT0 - 1, none), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(PictureCardTest, IdFiltersTakeExactMatches)
{
    const std::string path = WriteCard(folder / "E", 1, BuildPictureCard(TwoPictures()));
    std::vector<PictureEntry> entries;
    // Only the second picture has this driver id. In the next two calls "T" is merely the start of
    // the stored trainee id and "d-42" differs in case, so neither matches.
    EXPECT_EQ(ReadPictureCardFile(path, 0, kMax, entries, {}, u"D-42"), 1);
    EXPECT_EQ(ReadPictureCardFile(path, 0, kMax, entries, u"T", u"D-42"), 0);
    EXPECT_EQ(ReadPictureCardFile(path, 0, kMax, entries, u"", u"d-42"), 0);
}

TEST_F(PictureCardTest, DamagedCardsGiveOnlyTheWholeEntries)
{
    PictureCardSpec spec = TwoPictures();
    PictureCardSpec wildCount = spec;
    // The header promises far more pictures than the two stored, so the reader has to stop where
    // the bytes end.
    wildCount.entryCount = 0x7FFFFFFF;
    PictureCardSpec wildSize = spec;
    wildSize.pictures[0].pictureSize = 0xFFFFFFF0u;  // 32-bit offsets would wrap back into the file
    PictureCardSpec negative = spec;
    negative.entryCount = -3;
    // The expected result is -1 when not even the card's header is whole, otherwise the number of
    // pictures listed. A cut in the second picture leaves 1; a wild size in the first leaves 0, as
    // the intact picture behind it is not listed either.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"short header", BuildPictureCard(spec, CardDamage::ShortHeader), -1},
        {"cut entry header", BuildPictureCard(spec, CardDamage::CutEntryHeader), 1},
        {"cut jpeg", BuildPictureCard(spec, CardDamage::CutJpeg), 1},
        {"wild entry count", BuildPictureCard(wildCount), 2},
        {"wild picture size", BuildPictureCard(wildSize), 0},
        {"negative entry count", BuildPictureCard(negative), 0},
        {"empty file", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteCard(folder / "E", 2, c.bytes);
        std::vector<PictureEntry> entries;
        EXPECT_EQ(ReadPictureCardFile(path, 0, kMax, entries), c.result);
        // Whatever the header claims, a listed picture must lie wholly inside the card's bytes.
        for (const PictureEntry& e : entries) EXPECT_LE(e.data_offset + e.picture_size, c.bytes.size());
    }
    std::vector<PictureEntry> entries;
    EXPECT_EQ(ReadPictureCardFile((folder / "missing").string(), 0, kT0, entries), -1);
}

// A stranger's card of a huge size that holds almost nothing on the medium: its hole reads as zeros,
// i.e. as an empty picture every 152 bytes. Only the pictures stored before the hole are listed, and no
// more entries are read than the card stores.
TEST_F(PictureCardTest, ASparseCardListsOnlyTheEntriesItStores)
{
    PictureCardSpec spec = TwoPictures();
    // With such a count the header cannot end the listing; only the end of the stored data can.
    spec.entryCount = 0x7FFFFFFF;
    const std::vector<uint8_t> stored = BuildPictureCard(spec);
    const std::string path = WriteCard(folder / "E", 1, stored);
    // Past the stored pictures: a hole of 4096 x 152 bytes, room for 4096 empty entries, then one more
    // stored block of zeros after it.
    constexpr uint64_t kHole = 4096 * 152;
    // Adding 8191 before the division rounds up to a multiple of 4096 and leaves at least one
    // whole block to spare: a sum of 10000 would give 16384. The last block of zeros thus starts
    // on a block boundary, clear of the card.
    const uint64_t tail = (stored.size() + kHole + 8191) / 4096 * 4096;
    {
        // Opened without O_TRUNC so that the pictures already written stay. Writing far past the
        // end is what leaves the hole, and the inner scope ends the descriptor's life before the
        // card is read.
        fdio::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        const std::vector<uint8_t> zeros(4096, 0);
        ASSERT_TRUE(fdio::WriteAllAt(fd.get(), zeros.data(), zeros.size(), tail));
    }
    // One block past the card must already lie in the hole. When StoredUntil gives back another
    // position than the one asked about, the test has no hole to work with and is skipped. The
    // temporary UniqueFd lives until the whole condition is evaluated, so the descriptor outlasts
    // the call.
    if (fdio::StoredUntil(fdio::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)).get(), stored.size() + 4096) !=
        stored.size() + 4096)
        GTEST_SKIP() << "the temporary folder's file system keeps no holes";

    // The zeros after the pictures up to the end of their block are stored bytes: they may give at most a
    // block's worth of empty entries, never the hole's 4096.
    std::vector<PictureEntry> entries;
    const int n = ReadPictureCardFile(path, 0, kMax, entries);
    EXPECT_GE(n, 2);
    // 4096 / 152 is 26, so at most 28 entries with the two real pictures.
    EXPECT_LE(n, 2 + 4096 / 152);
    // The checks above do not stop the test, so n may still be -1 here; max keeps it from turning
    // into a huge size_t.
    ASSERT_EQ(entries.size(), size_t(std::max(n, 0)));
    EXPECT_EQ(entries[0].data_offset, PictureDataOffset(spec, 0));
    EXPECT_EQ(entries[1].data_offset, PictureDataOffset(spec, 1));
}

TEST_F(PictureCardTest, FindsCardRootsAndReadsThemInRootAndCardOrder)
{
    // Each card holds one picture of 100 + seed bytes, so a picture's size tells which card it
    // came from.
    auto card = [](int32_t first, uint32_t seed) {
        return BuildPictureCard({first, first + 10, {Picture(PatternBytes(100 + seed, seed))}, {}});
    };
    // Card 3 is written before card 1 in both roots, so the order of writing cannot pass for the
    // order of card numbers.
    WriteCard(folder / "E", 3, card(kT0, 1));
    WriteCard(folder / "E", 1, card(kT0, 2));
    WriteCard(folder / "F", 3, card(kT0, 3));
    WriteCard(folder / "F", 1, card(kT0, 4));
    fs::create_directories(folder / "G");  // no card
    const std::vector<std::string> roots = {"A:\\", (folder / "E").string(), (folder / "G").string(),
                                            (folder / "F").string()};
    // Roots without a card drop out and the others keep the order of the list.
    const std::vector<std::string> cardRoots = FindPictureCards(roots);
    ASSERT_EQ(cardRoots, (std::vector<std::string>{(folder / "E").string(), (folder / "F").string()}));

    const std::vector<PictureEntry> entries = SearchPictureCards(cardRoots, kT0, kT0 + 5);
    std::vector<uint32_t> sizes;
    for (const PictureEntry& e : entries) sizes.push_back(e.picture_size);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{102, 101, 104, 103}));  // E:1, E:3, F:1, F:3
}

TEST_F(PictureCardTest, ExportWritesExactlyTheJpegBytes)
{
    PictureCardSpec spec = TwoPictures();
    spec.pictures.push_back(Picture({}, "000000", 311299));  // a picture of 0 bytes
    const std::string path = WriteCard(folder / "E", 1, BuildPictureCard(spec));
    std::vector<PictureEntry> entries;
    // A picture of 0 bytes counts as a whole entry and is listed like the others.
    ASSERT_EQ(ReadPictureCardFile(path, 0, kMax, entries), 3);
    const fs::path out = folder / "out";
    fs::create_directories(out);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Numbering from 3 shows that the file name takes its number from the entry's index, not
        // from its place in the list.
        entries[i].index = int(i) + 3;
        ASSERT_TRUE(ExportPictureEntry(entries[i], out.string()));
    }
    EXPECT_EQ(ReadBytes((out / "3_20240315080509.jpg").string()), TinyJpeg());
    EXPECT_EQ(ReadBytes((out / "4_20990101235959.jpg").string()), PatternBytes(5000, 2));
    // The empty picture still gets its file, with a length of 0.
    EXPECT_TRUE(fs::exists(out / "5_20991231000000.jpg"));
    EXPECT_EQ(fs::file_size(out / "5_20991231000000.jpg"), 0u);
}

TEST_F(PictureCardTest, AFailedExportLeavesNoFile)
{
    const PictureCardSpec spec = TwoPictures();
    const std::string path = WriteCard(folder / "E", 1, BuildPictureCard(spec));
    std::vector<PictureEntry> entries;
    ASSERT_EQ(ReadPictureCardFile(path, 0, kMax, entries), 2);
    const fs::path out = folder / "out";
    fs::create_directories(out);

    // The card loses the tail of its second picture after it was listed.
    fs::resize_file(path, entries[1].data_offset + 100);
    // Only 100 of the picture's 5000 bytes are left, so the copy cannot be completed, and no
    // partial file may stay under the export name.
    EXPECT_FALSE(ExportPictureEntry(entries[1], out.string()));
    EXPECT_FALSE(fs::exists(PictureExportPath(out.string(), entries[1])));
    // The first picture lies before the cut, so the loss of the second does not affect it.
    EXPECT_TRUE(ExportPictureEntry(entries[0], out.string()));

    // An export does not create a missing target folder; it fails.
    EXPECT_FALSE(ExportPictureEntry(entries[0], (folder / "no-such-folder").string()));
    fs::remove(path);
    EXPECT_FALSE(ExportPictureEntry(entries[0], out.string() + "/again"));
}

// A link planted under a picture's export name: the picture replaces the link itself (a second export
// of a picture replaces the first), and nothing lands where the link leads.
TEST_F(PictureCardTest, AnExportNeverFollowsALinkInThePictureFolder)
{
    const std::string path = WriteCard(folder / "E", 1, BuildPictureCard(TwoPictures()));
    std::vector<PictureEntry> entries;
    ASSERT_EQ(ReadPictureCardFile(path, 0, kMax, entries), 2);
    const fs::path out = folder / "out";
    fs::create_directories(out);
    fixture::TempFolder elsewhere{"kalvo_elsewhere_"};
    fixture::FileSizeLimit limit(1u << 20);
    const std::string target = PictureExportPath(out.string(), entries[0]);
    // The link points to a file that does not exist yet. A plain open for writing would follow it
    // and create planted.jpg, which the last check would find.
    fs::create_symlink(elsewhere / "planted.jpg", target);
    ASSERT_TRUE(ExportPictureEntry(entries[0], out.string()));
    // symlink_status looks at the name itself, so a link still in place would fail here even if it
    // led to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(ReadBytes(target), TinyJpeg());
    EXPECT_FALSE(fs::exists(elsewhere / "planted.jpg"));
}

TEST_F(PictureCardTest, ExportAllStopsAtTheNextPictureWhenCancelled)
{
    PictureCardSpec spec = TwoPictures();
    // Four more pictures with the hours 00 to 03 make six in all, so plenty remain when the cancel
    // comes.
    for (int i = 0; i < 4; ++i) spec.pictures.push_back(Picture(PatternBytes(3000, uint8_t(i)), "0" + std::to_string(i) + "0000"));
    const std::string path = WriteCard(folder / "E", 1, BuildPictureCard(spec));
    std::vector<PictureEntry> entries;
    ASSERT_EQ(ReadPictureCardFile(path, 0, kMax, entries), 6);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].index = int(i) + 1;
    const fs::path out = folder / "out";
    fs::create_directories(out);

    // As the picture page's worker runs it: the cancel is confirmed while the second picture is written.
    ProgressOperation op(ProgressOperation::ModePictures, int64_t(entries.size()));
    int handled = 0;
    // The first callback receives the running number of the picture and asks for the cancel at 2.
    // The second answers whether to stop: HoldWhilePaused turns false after the cancel, so its
    // negation ends the loop before picture 3.
    const PictureExportCounts counts = ExportPictureEntries(
        entries, out.string(),
        [&](int n) {
            handled = n;
            if (n == 2) op.RequestCancel();
        },
        [&] { return !op.HoldWhilePaused(); });
    // The picture under way is finished rather than dropped, and the four never started count
    // neither as exported nor as failed.
    EXPECT_EQ(counts.exported, 2);
    EXPECT_EQ(counts.failed, 0);
    EXPECT_EQ(handled, 2);
    size_t files = 0;
    // Adds 1 for each regular file whatever its name, so a leftover under some other name would
    // show up as well.
    for (const auto& e : fs::directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "no picture after the cancel";
}

}  // namespace
