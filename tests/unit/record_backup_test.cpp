// The record backups without a window: the byte copy (byte 66, chunks, failures, cancel), backup names
// and their collisions, the free-space test, the target kind of a path, and the backup workers' outcomes.
#include "exports/backup_jobs.h"
#include "exports/backup_names.h"
#include "exports/cut_jobs.h"
#include "exports/record_copy.h"
#include "recorder/qk_file.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/gpx_probe.h"
#include "tests/support/play_record.h"
#include "tests/support/temp_folder.h"
#include "platform/fd_io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A recorder's record file with records of the fixture at known offsets.
struct RecorderFile {
    std::string path;
    std::vector<RecordItem> items;
};

RecordItem ItemOf(const std::string& path, uint32_t offset, uint32_t size, int channel, const char* car,
                  const char* begintime, uint32_t start = 1700000000, uint32_t end = 1700000010)
{
    RecordItem item;
    item.filename = path;
    item.row.offset = offset;
    item.row.size = size;
    item.row.channel = uint8_t(channel);
    item.row.start_time = start;
    item.row.end_time = end;
    item.nWindow = channel - 1;
    item.car = car;
    item.begintime = begintime;
    return item;
}

class RecordBackup : public ::testing::Test {
protected:
    // Two records of the fixture one after the other in one file, each with channel 0 stored.
    RecorderFile MakeRecorderFile(int videoFrames = 20)
    {
        converter_fixture::Spec spec;
        spec.videoFrames = videoFrames;
        const converter_fixture::Made made = converter_fixture::Make(spec);
        const std::vector<uint8_t> record = made.builder.Build();
        RecorderFile f;
        f.path = (dir / "yov00001.kvz").string();
        std::ofstream out(f.path, std::ios::binary);
        const std::vector<uint8_t> gap(777, 0xA5);
        out.write(reinterpret_cast<const char*>(gap.data()), std::streamsize(gap.size()));
        out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
        out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
        out.close();
        const uint32_t size = uint32_t(record.size());
        f.items.push_back(ItemOf(f.path, 777, size, 2, "1234", "20120506070809"));
        f.items.push_back(ItemOf(f.path, 777 + size, size, 3, "", "20120506080000"));
        return f;
    }

    fixture::TempFolder dir{"kalvo_backup_"};
};

}  // namespace

TEST(BackupNames, NamesAreSafeInsideTheirFolder)
{
    struct Case { const char* car; int channel; const char* want; };
    const Case cases[] = {
        {"1234", 2, "1234_CH0220120506070809"},
        {"", 1, "CH0120120506070809"},
        {"../x", 3, ".._x_CH0320120506070809"},
        {"a/b\\c:d*e?f\"g<h>i|j", 4, "a_b_c_d_e_f_g_h_i_j_CH0420120506070809"},
        {"\x01\x1f", 5, "___CH0520120506070809"},
    };
    for (const Case& c : cases) {
        const RecordItem item = ItemOf("x", 0, 0, c.channel, c.car, "20120506070809");
        EXPECT_EQ(BackupName(item), c.want) << c.car;
    }
    EXPECT_EQ(SafeFileNamePart(".."), "__");
    EXPECT_EQ(SafeFileNamePart("."), "_");

    struct Kind { const char* path; TargetKind kind; };
    const Kind kinds[] = {{"/a/x.kvz", TargetKind::RecordFile}, {"/a/x.KVZ", TargetKind::RecordFile},
                          {"/a/x.Avi", TargetKind::Avi},        {"/a.kvz/x.avi", TargetKind::Avi},
                          {"/a/x.MP4", TargetKind::Mp4},        {"/a.mp4/x.avi", TargetKind::Avi},
                          {"/a.kvz/x", TargetKind::None},       {"/a/x.kvz.txt", TargetKind::None}};
    for (const Kind& k : kinds) EXPECT_EQ(TargetKindOf(k.path), k.kind) << k.path;
}

TEST_F(RecordBackup, CollidingNamesGetSuffixes)
{
    std::set<std::string> taken;
    const std::string folder = dir.Path().string();
    std::ofstream((dir / "a.kvz").string()) << "earlier backup";
    EXPECT_EQ(UniqueTargetPath(folder, "a", ".kvz", taken), folder + "/a_1.kvz");
    EXPECT_EQ(UniqueTargetPath(folder, "a", ".kvz", taken), folder + "/a_2.kvz");
    EXPECT_EQ(UniqueTargetPath(folder, "a", ".avi", taken), folder + "/a.avi");
}

TEST(FreeSpace, ShortWhenTheRecordsMiBPlusOneExceedTheFreeMiB)
{
    // 1 MiB - 1 byte needs 1 free MiB; 1 MiB needs 2.
    EXPECT_FALSE(SpaceShort((1u << 20) - 1, 1u << 20));
    EXPECT_TRUE(SpaceShort(1u << 20, 1u << 20));
    EXPECT_FALSE(SpaceShort(1u << 20, 2u << 20));
    EXPECT_TRUE(SpaceShort(6ull << 30, 6ull << 30)) << "no 32-bit wrap";
    EXPECT_FALSE(IsDiskSpaceShort("/no/such/folder/x.kvz", 1)) << "a failed query counts as enough";
}

TEST_F(RecordBackup, ByteCopyEqualsTheSourceExceptTheChannelByte)
{
    const RecorderFile f = MakeRecorderFile();
    const std::vector<uint8_t> source = ReadAll(f.path);
    const RecordItem& item = f.items[1];
    const std::string target = (dir / "copy.kvz").string();
    int64_t counted = 0;
    CopyHooks hooks;
    hooks.progress = [&](int64_t n) { counted += n; };
    ASSERT_EQ(CopyRecordBytes(item.filename, item.row.offset, item.row.size, target, 2, hooks), ExportResult::Done);
    EXPECT_EQ(counted, 2 * int64_t(item.row.size)) << "bytes read plus bytes written";
    std::vector<uint8_t> copy = ReadAll(target);
    ASSERT_EQ(copy.size(), item.row.size);
    EXPECT_EQ(copy[66], 2);
    copy[66] = source[item.row.offset + 66];
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), source.begin() + item.row.offset));

    // The copy is a record of its own: it opens and reads to its end with channel 2.
    QK_FileHandle* h = QK_FileOpen(target.c_str(), 0, QK_FILE_MODE_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QK_FileGetChannel(h), 2);
    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    uint32_t ts = 0;
    uint8_t type = 0, audio = 0;
    uint32_t frames = 0;
    while (QK_FileReadOneMediaFrame(h, buffer.data(), &ts, &type, &audio) > 0) ++frames;
    EXPECT_EQ(frames, QK_FileGetVideoFrameCount(h) + QK_FileGetAudioFrameCount(h));
    QK_FileClose(h);

    // A record of 68 bytes or less keeps its byte 66.
    const std::string tiny = (dir / "tiny.kvz").string();
    ASSERT_EQ(CopyRecordBytes(item.filename, item.row.offset, 68, tiny, 7), ExportResult::Done);
    EXPECT_EQ(ReadAll(tiny)[66], source[item.row.offset + 66]);
}

TEST_F(RecordBackup, FailedOrStoppedCopiesLeaveNoFile)
{
    const RecorderFile f = MakeRecorderFile(60);
    const RecordItem& item = f.items[0];
    const std::string target = (dir / "copy.kvz").string();

    EXPECT_EQ(CopyRecordBytes((dir / "missing.kvz").string(), 0, 1000, target, 0), ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(CopyRecordBytes(f.path, 1u << 30, 1000, target, 0), ExportResult::SourceFailed) << "nothing there";
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(CopyRecordBytes(f.path, 0, 1000, (dir / "no/copy.kvz").string(), 0), ExportResult::TargetFailed);
    EXPECT_EQ(CopyRecordBytes(f.path, 0, 1000, f.path, 0), ExportResult::TargetFailed) << "never over its source";
    EXPECT_EQ(fs::file_size(f.path), ReadAll(f.path).size());

    // A record that runs past the end of its file after 100 bytes: nothing a reader could play.
    const uint64_t fileSize = fs::file_size(f.path);
    ASSERT_EQ(CopyRecordBytes(f.path, fileSize - 100, 1000, target, 0), ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(target));

    // Stopped between two chunks.
    CopyHooks stop;
    stop.stopRequested = [] { return true; };
    EXPECT_EQ(CopyRecordBytes(f.path, item.row.offset, item.row.size, target, 0, stop), ExportResult::Stopped);
    EXPECT_FALSE(fs::exists(target));

    // A file larger than the target takes (the file-size limit), in the first chunk and in the later
    // ones: reported as such, the partial file removed.
    const std::string big = (dir / "big.kvz").string();
    {
        std::ofstream out(big, std::ios::binary);
        const std::vector<char> mib(1 << 20, 'x');
        for (int i = 0; i < 4; ++i) out.write(mib.data(), std::streamsize(mib.size()));
    }
    struct Limit { uint64_t bytes; const char* where; };
    for (const Limit& l : {Limit{4096, "first chunk"}, Limit{(2u << 20) + 100, "later chunk"}}) {
        SCOPED_TRACE(l.where);
        {
            fixture::FileSizeLimit limit(l.bytes);
            ASSERT_TRUE(limit.Active());
            EXPECT_EQ(CopyRecordBytes(big, 0, 4u << 20, target, 0), ExportResult::TooLarge);
        }
        EXPECT_FALSE(fs::exists(target));
    }
    ASSERT_EQ(CopyRecordBytes(big, 0, 4u << 20, target, 0), ExportResult::Done);
    EXPECT_EQ(fs::file_size(target), 4u << 20);
}

// A card and the PC's disk: a record on a file system in memory, the copy in the build's folder on disk.
// The kernel will not copy between two file systems, so each chunk goes through the copy's own buffer.
struct CardAndDisk {
    fixture::TempFolder card{"kalvo_card_", "/dev/shm"};
    fixture::TempFolder disk{"kalvo_disk_", fs::current_path()};
    bool Apart() const
    {
        struct stat a {}, b {};
        return ::stat(card.Path().c_str(), &a) == 0 && ::stat(disk.Path().c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
};

// A record-sized run of bytes of four chunks and a bit, each byte telling its place.
std::string WritePattern(const fs::path& path, size_t size)
{
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4096) & 0xFF);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(size));
    return path.string();
}

TEST_F(RecordBackup, CopiesFromTheCardToAnotherDiskCheckEveryChunk)
{
    CardAndDisk where;
    ASSERT_TRUE(where.Apart()) << "/dev/shm and the build's folder are one file system here";
    const size_t size = (4u << 20) + 100;
    const std::string source = WritePattern(where.card / "yov00001.kvz", size);
    const std::vector<uint8_t> bytes = ReadAll(source);
    const std::string target = (where.disk / "copy.kvz").string();

    ASSERT_EQ(CopyRecordBytes(source, 0, size, target, 5), ExportResult::Done);
    std::vector<uint8_t> copy = ReadAll(target);
    ASSERT_EQ(copy.size(), size);
    EXPECT_EQ(copy[66], 5);
    copy[66] = bytes[66];
    EXPECT_TRUE(copy == bytes) << "every chunk as it was on the card";

    // The file grows past what the disk takes in the first chunk or in a later one: reported, the part
    // removed.
    fs::remove(target);
    struct Limit { uint64_t bytes; const char* where; };
    for (const Limit& l : {Limit{4096, "first chunk"}, Limit{(2u << 20) + 100, "later chunk"}}) {
        SCOPED_TRACE(l.where);
        {
            fixture::FileSizeLimit limit(l.bytes);
            ASSERT_TRUE(limit.Active());
            EXPECT_EQ(CopyRecordBytes(source, 0, size, target, 5), ExportResult::TooLarge);
        }
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(RecordBackup, ACancelStopsTheCopyAtTheNextChunkOnEitherPath)
{
    // Within one file system the kernel copies the chunks after the first; across two our buffer does.
    CardAndDisk where;
    ASSERT_TRUE(where.Apart());
    const size_t size = (4u << 20) + 100;
    struct Case { const char* what; fs::path source; };
    const Case cases[] = {{"within one file system", where.disk / "yov00001.kvz"},
                          {"across two file systems", where.card / "yov00001.kvz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = WritePattern(c.source, size);
        const std::string target = (where.disk / "copy.kvz").string();
        fixture::FileSizeLimit limit(8u << 20);
        ASSERT_TRUE(limit.Active());
        int64_t counted = 0;
        CopyHooks hooks;
        hooks.progress = [&](int64_t n) { counted += n; };
        hooks.stopRequested = [&] { return counted > 0; };  // cancelled once the first chunk is in
        EXPECT_EQ(CopyRecordBytes(source, 0, size, target, 5, hooks), ExportResult::Stopped);
        EXPECT_EQ(counted, 2 * int64_t(kCopyChunkSize)) << "nothing after the cancel";
        EXPECT_FALSE(fs::exists(target));
        fs::remove(source);
    }
}

// A close that fails after it let the descriptor go, as a write the file system makes only at the end.
int g_closeErrno = EIO;
int FailingClose(int fd)
{
    ::close(fd);
    errno = g_closeErrno;
    return -1;
}

TEST_F(RecordBackup, AFailedCloseIsAFailedCopy)
{
    const RecorderFile f = MakeRecorderFile();
    const RecordItem& item = f.items[0];
    const std::string target = (dir / "copy.kvz").string();
    struct Case { int error; ExportResult result; };
    for (const Case& c : {Case{EIO, ExportResult::TargetFailed}, Case{ENOSPC, ExportResult::DiskFull}}) {
        SCOPED_TRACE(c.error);
        g_closeErrno = c.error;
        fixture::FileSizeLimit limit(1u << 20);
        const fdio::CloseFunction before = fdio::SetCloseFunction(&FailingClose);
        const ExportResult r = CopyRecordBytes(item.filename, item.row.offset, item.row.size, target, 2);
        fdio::SetCloseFunction(before);
        EXPECT_EQ(r, c.result);
        EXPECT_FALSE(fs::exists(target)) << "a copy whose last writes may be lost is not kept";
    }
}

TEST_F(RecordBackup, BatchWritesEveryItemAndReportsFailuresAndCollisions)
{
    const RecorderFile f = MakeRecorderFile();
    const fs::path folder = dir / "BackUpFile";
    fs::create_directory(folder);
    std::vector<RecordItem> items = f.items;
    items.push_back(f.items[0]);  // the same record twice: the second copy gets _1
    RecordItem missing = f.items[1];
    missing.filename = (dir / "gone.kvz").string();
    missing.begintime = "20120506090000";
    items.push_back(missing);
    RecordItem hostile = f.items[0];
    hostile.car = "../../escape";
    items.push_back(hostile);

    for (BackupFormat format : {BackupFormat::RecordFile, BackupFormat::Avi}) {
        const bool avi = format == BackupFormat::Avi;
        SCOPED_TRACE(avi ? "avi" : "kvz");
        const std::string ext = avi ? ".avi" : ".kvz";
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, int64_t(items.size()));
        BackupByFileThread(op, items, folder.string(), format);
        ASSERT_TRUE(op->Finished());
        const ExportOutcome o = op->Outcome();
        EXPECT_EQ(o.done, 4);
        EXPECT_EQ(o.failed, 1);
        EXPECT_EQ(o.firstCause, ExportFailure::Source);
        EXPECT_EQ(o.firstFailedName, "CH0320120506090000" + ext);
        EXPECT_FALSE(o.cancelled);
        EXPECT_EQ(op->ProgressCount(), int64_t(items.size())) << "every item handled, the failed one too";
        for (const char* name : {"1234_CH0220120506070809", "CH0320120506080000", "1234_CH0220120506070809_1",
                                 ".._.._escape_CH0220120506070809"})
            EXPECT_TRUE(fs::exists(folder / (name + ext))) << name;
        EXPECT_FALSE(fs::exists(dir / ("escape_CH0220120506070809" + ext)));
        if (avi) {
            const avi_probe::Probe p = avi_probe::Read((folder / ("CH0320120506080000" + ext)).string());
            EXPECT_EQ(p.video.codec, "h264");
            EXPECT_EQ(avi_probe::DecodeErrors((folder / ("CH0320120506080000" + ext)).string()), "");
        } else {
            EXPECT_EQ(ReadAll(folder / ("CH0320120506080000" + ext))[66], 2) << "channel - 1";
        }
    }
}

TEST_F(RecordBackup, CancelKeepsEarlierRecordsAndRemovesTheOneInHand)
{
    // A small record, then a large one (about 40 MB) that is still in hand when the question comes.
    converter_fixture::Spec small, large;
    small.videoFrames = 10;
    large.videoFrames = 200;
    large.distinctFrames = 20;
    large.minVideoBytes = 200000;
    const std::vector<uint8_t> first = converter_fixture::Make(small).builder.Build();
    const std::vector<uint8_t> second = converter_fixture::Make(large).builder.Build();
    const std::string path = (dir / "yov00002.kvz").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(first.data()), std::streamsize(first.size()));
        out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size()));
    }
    // The large record twice: the question comes while one of them is in hand.
    const std::vector<RecordItem> items = {
        ItemOf(path, 0, uint32_t(first.size()), 1, "", "20120506070809"),
        ItemOf(path, uint32_t(first.size()), uint32_t(second.size()), 2, "", "20120506080000"),
        ItemOf(path, uint32_t(first.size()), uint32_t(second.size()), 2, "", "20120506090000"),
    };
    const fs::path folder = dir / "out";
    for (BackupFormat format : {BackupFormat::RecordFile, BackupFormat::Avi}) {
        const std::string ext = format == BackupFormat::Avi ? ".avi" : ".kvz";
        SCOPED_TRACE(ext);
        fs::remove_all(folder);
        fs::create_directory(folder);
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 3);
        std::thread worker([&] { BackupByTimeThread(op, items, folder.string(), format); });
        while (op->ProgressCount() < 1 && !op->Finished()) {
        }
        op->SetProgressPaused(true);  // the question holds the worker between two steps
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(op->Finished()) << "held while the question is open";
        op->RequestCancel();  // Yes
        worker.join();
        const ExportOutcome o = op->Outcome();
        EXPECT_TRUE(o.cancelled);
        // The first record was done before the question; the cancel is seen inside the second.
        ASSERT_EQ(o.done, 1);
        for (int i = 0; i < 3; ++i) {
            const fs::path file = folder / (BackupName(items[size_t(i)]) + ext);
            // Records finished before stay; the one in hand is removed; none after it is begun.
            EXPECT_EQ(fs::exists(file), i < o.done) << file;
        }
    }
}

TEST_F(RecordBackup, SaveAsCountsBytesOrFramesAndRefusesAnUnknownSuffix)
{
    const RecorderFile f = MakeRecorderFile();
    const RecordItem& item = f.items[0];
    struct Case { const char* name; int64_t total; bool written; ExportFailure cause = ExportFailure::Target; };
    const int64_t frames = CountRecordFrames(item);
    ASSERT_GT(frames, 0);
    const Case cases[] = {
        {"x.kvz", 2 * int64_t(item.row.size), true},
        {"x.KVZ", 2 * int64_t(item.row.size), true},
        {"x.avi", frames, true},
        {"x.txt", frames, false},
        {"x.gpx", CountRecordFrames(item, true), false, ExportFailure::NoGps},  // a record without GPS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = (dir / c.name).string();
        EXPECT_EQ(SaveAsTotal(item, target), c.total);
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, c.total);
        SaveAsWorkerThread(op, item, target);
        const ExportOutcome o = op->Outcome();
        EXPECT_EQ(fs::exists(target), c.written);
        if (c.written) {
            EXPECT_EQ(op->ProgressCount(), c.total) << "the counter ends at exactly the total";
            EXPECT_EQ(o.done, 1);
        } else {
            EXPECT_EQ(o.failed, 1);
            EXPECT_EQ(o.firstCause, c.cause);
        }
    }
    EXPECT_EQ(ReadAll(dir / "x.kvz")[66], 1) << "Save-as writes the item's window";
}

// The GPS track of a record inside a recorder's record file: read at the record's offset, the counter
// moving by its video frames, the track named after the bus as the map labels it, also a bus number
// with markup in the system code page (GBK here).
TEST_F(RecordBackup, SaveAsGpsTrackOfARecordInsideARecorderFile)
{
    fixture::PlayRecordOptions o;
    o.width = 176;
    o.height = 144;
    o.frames = 10;
    o.sideData = true;
    fixture::PlayRecord made;
    ASSERT_TRUE(fixture::MakePlayRecord((dir / "one.kvz").string(), o, &made));
    const std::vector<uint8_t> record = ReadAll(dir / "one.kvz");
    const std::string path = (dir / "yov00002.kvz").string();
    {
        std::ofstream out(path, std::ios::binary);
        const std::vector<uint8_t> gap(777, 0xA5);
        out.write(reinterpret_cast<const char*>(gap.data()), std::streamsize(gap.size()));
        out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    }
    struct Case {
        const char* codePage;
        const char* bus;
        const char* name;  // as the file holds it
    };
    const Case cases[] = {
        {"UTF-8", "BUS-7_night", "<name>BUS-7</name>"},
        {"GBK", "\xb0\xcd<&\">_night", "<name>\xe5\xb7\xb4&lt;&amp;\"&gt;</name>"},  // "巴<&">"
    };
    fixture::FileSizeLimit limit(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        const RecordItem item = ItemOf(path, 777, uint32_t(record.size()), 1, c.bus, "20231114221320");
        const std::string target = (dir / (std::string(c.codePage) + ".gpx")).string();
        ASSERT_EQ(SaveAsTotal(item, target), 10);
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 10);
        ::setenv("KALVO_CODEPAGE", c.codePage, 1);
        SaveAsWorkerThread(op, item, target);
        ::unsetenv("KALVO_CODEPAGE");
        EXPECT_EQ(op->Outcome().done, 1);
        EXPECT_EQ(op->ProgressCount(), 10);
        const gpx_probe::Track track = gpx_probe::Read(target);
        EXPECT_TRUE(track.ok) << track.complaints;
        EXPECT_EQ(track.complaints, "");
        EXPECT_EQ(track.points.size(), 10u);
        EXPECT_NE(fixture::ReadFile(target).find(c.name), std::string::npos) << fixture::ReadFile(target).substr(0, 600);
    }
}

TEST(CollectItems, StartOrEndInsideTheRange)
{
    // The range is [120, 250], both ends inclusive.
    struct Row { const char* name; uint32_t start, end; bool kept; };
    const Row rows[] = {
        {"starts inside", 150, 260, true},
        {"ends inside", 50, 150, true},
        {"spans the range", 50, 500, false},
        {"after", 300, 400, false},
        {"a point at the range start", 120, 120, true},
        {"starts at the range start", 120, 400, true},
        {"starts at the range end", 250, 400, true},
        {"starts just after the range end", 251, 400, false},
        {"ends at the range start", 50, 120, true},
        {"ends just before the range start", 50, 119, false},
        {"ends at the range end", 50, 250, true},
    };
    std::vector<RecordItem> items;
    for (const Row& r : rows) items.push_back(ItemOf(r.name, 0, 0, 1, "", "", r.start, r.end));
    std::vector<RecordItem> out;
    CollectItemsInRange(items, 120, 250, out);
    std::vector<std::string> kept, want;
    for (const RecordItem& item : out) kept.push_back(item.filename);
    for (const Row& r : rows)
        if (r.kept) want.push_back(r.name);
    EXPECT_EQ(kept, want) << "in the list's order";
}

// A record that its file cuts off inside the header or the index, before its first frame, leaves
// nothing a reader can play: every record-file export reports it as a problem of the record and leaves
// no file. Cut off among its frames, what is there is saved as partial and plays.
TEST_F(RecordBackup, ARecordCutOffBeforeItsFirstFrameSavesNothingInEveryRecordFileExport)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 50;
    const std::vector<uint8_t> record = converter_fixture::Make(spec).builder.Build();
    constexpr size_t kFirstFrameData = 200 + 48 + 3000 * 28 + 4000 * 24;  // header, segment, both tables
    ASSERT_GT(record.size(), kFirstFrameData + 10000);
    const std::string path = (dir / "yov00001.kvz").string();
    const RecordItem item = ItemOf(path, 777, uint32_t(record.size()), 2, "", "20120506070809");

    using Run = std::function<void(const std::shared_ptr<ProgressOperation>&, const fs::path& folder)>;
    struct Entry { const char* what; Run run; };
    const Entry entries[] = {
        {"backup", [&](const auto& op, const fs::path& folder) {
             BackupByFileThread(op, {item}, folder.string(), BackupFormat::RecordFile);
         }},
        {"save as", [&](const auto& op, const fs::path& folder) {
             SaveAsWorkerThread(op, item, (folder / "saved.kvz").string());
         }},
        {"cut", [&](const auto& op, const fs::path& folder) {
             CutRequest request;
             request.items = {item};
             request.cutStart = item.row.start_time - 10;  // the whole record lies inside the marks
             request.cutEnd = item.row.end_time + 10;
             request.folder = folder.string();
             CutWorkerThread(op, request);
         }},
    };
    struct Cut { size_t bytes; bool partial; };
    const Cut cuts[] = {{100, false}, {60000, false}, {120000, false}, {record.size() - 3000, true}};
    fixture::FileSizeLimit limit(4u << 20);
    for (const Entry& e : entries) {
        for (const Cut& c : cuts) {
            SCOPED_TRACE(std::string(e.what) + " cut after " + std::to_string(c.bytes));
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << std::string(777, '\0');
                out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(c.bytes));
            }
            const fs::path folder = dir / "out";
            fs::remove_all(folder);
            fs::create_directory(folder);
            auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 1);
            e.run(op, folder);
            const ExportOutcome o = op->Outcome();
            std::vector<fs::path> written;
            for (const auto& f : fs::directory_iterator(folder)) written.push_back(f.path());
            if (!c.partial) {
                EXPECT_EQ(o.failed, 1);
                EXPECT_EQ(o.firstCause, ExportFailure::Source);
                EXPECT_TRUE(written.empty()) << written.front();
                continue;
            }
            EXPECT_EQ(o.done + o.partial, 1) << "the cut copies what the file holds of the row";
            ASSERT_EQ(written.size(), 1u);
            QK_FileHandle* h = QK_FileOpen(written[0].c_str(), 0, QK_FILE_MODE_READ);
            ASSERT_NE(h, nullptr);
            std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
            uint32_t ts = 0;
            uint8_t type = 0, audio = 0;
            EXPECT_GT(QK_FileReadOneMediaFrame(h, buffer.data(), &ts, &type, &audio), 0);
            QK_FileClose(h);
        }
    }
}

ssize_t KernelCopyFailsWithEio(int, loff_t*, int, loff_t*, size_t, unsigned)
{
    errno = EIO;
    return -1;
}

// The target's write fails once the first chunk is in.
ssize_t TargetFailsPastTheFirstChunk(int fd, const void* buf, size_t n)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) >= kCopyChunkSize) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, buf, n);
}

// The in-kernel copy reports one error (EIO) for a failed read and a failed write alike: the copy then
// goes on through its own reads and writes, whose failure says which side it was.
TEST_F(RecordBackup, AFailedInKernelCopyIsNamedByTheSideThatFailed)
{
    const size_t size = (3u << 20) + 100;
    const std::string source = WritePattern(dir / "yov00001.kvz", size);  // one file system: the kernel copies
    const std::vector<uint8_t> bytes = ReadAll(source);
    fixture::FileSizeLimit limit(8u << 20);
    const CopyRangeFunction kernelBefore = SetCopyRangeFunction(&KernelCopyFailsWithEio);
    struct Case { const char* what; bool targetFails; ExportResult result; };
    for (const Case& c : {Case{"a passing fault of the kernel copy", false, ExportResult::Done},
                          Case{"the target's disk fails", true, ExportResult::TargetFailed}}) {
        SCOPED_TRACE(c.what);
        const std::string target = (dir / "copy.kvz").string();
        fs::remove(target);
        const fdio::WriteFunction before = c.targetFails ? fdio::SetWriteFunction(&TargetFailsPastTheFirstChunk) : nullptr;
        EXPECT_EQ(CopyRecordBytes(source, 0, size, target, 5), c.result);
        if (c.targetFails) fdio::SetWriteFunction(before);
        if (c.result != ExportResult::Done) {
            EXPECT_FALSE(fs::exists(target));
            continue;
        }
        std::vector<uint8_t> copy = ReadAll(target);
        ASSERT_EQ(copy.size(), size);
        copy[66] = bytes[66];
        EXPECT_TRUE(copy == bytes);
    }
    SetCopyRangeFunction(kernelBefore);
}

// Sound that runs on two seconds past the last picture does not slow the pictures down: the AVI's
// frame rate comes from the pictures' own time span.
TEST_F(RecordBackup, TheAviFrameRateSpansThePicturesOnly)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 25;  // 40 ms apart: 0 .. 960 ms, 25 frames per second
    converter_fixture::Made made = converter_fixture::Make(spec);
    std::vector<fixture::FrameSpec>& frames = made.builder.segments[0].frames;
    fixture::FrameSpec lastSound;
    for (const fixture::FrameSpec& f : frames)
        if (f.audio) lastSound = f;
    ASSERT_TRUE(lastSound.audio);
    for (uint32_t t = lastSound.timestamp + 30; t <= 3000; t += 30) {
        lastSound.timestamp = t;
        frames.push_back(lastSound);
    }
    const std::string path = (dir / "sound_runs_on.kvz").string();
    ASSERT_TRUE(made.builder.WriteFile(path));
    const RecordItem item = ItemOf(path, 0, uint32_t(fs::file_size(path)), 1, "", "20120506070809");
    const std::string avi = (dir / "saved.avi").string();
    fixture::FileSizeLimit limit(4u << 20);
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, SaveAsTotal(item, avi));
    SaveAsWorkerThread(op, item, avi);
    ASSERT_EQ(op->Outcome().done, 1);
    EXPECT_NEAR(avi_probe::Read(avi).video.frameRate, 25.0, 0.01);
}

// A shared backup folder where someone planted links under the names the backups will take: the
// backups go beside them (_1), nothing lands where a link leads, and no file there changes. A Save-as,
// whose dialog asked before the user named an existing file, replaces the link itself.
TEST_F(RecordBackup, LinksPlantedInTheTargetFolderAreNeverFollowed)
{
    const RecorderFile f = MakeRecorderFile();
    const RecordItem& item = f.items[0];
    fixture::TempFolder elsewhere{"kalvo_elsewhere_"};
    const fs::path victim = elsewhere / "victim.txt";
    std::ofstream(victim) << "the user's own";
    fixture::FileSizeLimit limit(4u << 20);
    for (BackupFormat format : {BackupFormat::RecordFile, BackupFormat::Avi}) {
        const std::string ext = format == BackupFormat::Avi ? ".avi" : ".kvz";
        SCOPED_TRACE(ext);
        const fs::path folder = dir / ("shared" + ext);
        fs::create_directory(folder);
        const fs::path planted = folder / (BackupName(item) + ext);
        fs::create_symlink(elsewhere / ("planted" + ext), planted);  // leads nowhere yet
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 1);
        BackupByFileThread(op, {item}, folder.string(), format);
        EXPECT_EQ(op->Outcome().done, 1);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / (BackupName(item) + "_1" + ext))));
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_FALSE(fs::exists(elsewhere / ("planted" + ext))) << "a backup followed the link";

        const fs::path chosen = folder / ("chosen" + ext);
        fs::create_symlink(victim, chosen);
        auto saveAs = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, SaveAsTotal(item, chosen));
        SaveAsWorkerThread(saveAs, item, chosen.string());
        EXPECT_EQ(saveAs->Outcome().done, 1);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chosen)));
        EXPECT_EQ(fixture::ReadFile(victim), "the user's own");
    }
}
