// The cut of a marked range: which records give which piece, the output names, the range writer into
// record files (read back with the record reader, frame by frame against the source), its parts at the
// readable limit and its failures, the range into AVI (ffprobe), and the worker over a list of records.
#include "exports/cut_jobs.h"
#include "exports/cut_writer.h"
#include "recorder/custommp4_layout.h"
#include "recorder/custommp4_read.h"
#include "recorder/qk_file.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include "platform/fd_io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t T0 = 1700000000;  // start of the fixture records

struct ReadFrame {
    bool audio = false;
    uint32_t timestamp = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;
};

struct ReadRecord {
    bool opened = false;
    uint32_t startTime = 0;
    int channel = -1;
    uint32_t audioFourcc = 0, blockSize = 0, blockDuration = 0;
    std::vector<ReadFrame> frames;
};

// Every frame of a record through the record reader.
ReadRecord ReadBack(const std::string& path, int32_t base = 0)
{
    ReadRecord r;
    custommp4_handle* c = custommp4_open(path.c_str(), 0, base);
    if (c) {
        r.audioFourcc = c->audio_props.fourcc;
        r.blockSize = c->audio_props.block_size;
        r.blockDuration = c->audio_props.block_duration;
        custommp4_destroy(c);
    }
    QK_FileHandle* h = QK_FileOpen(path.c_str(), base, QK_FILE_MODE_READ);
    if (!h) return r;
    r.opened = true;
    r.startTime = QK_FileGetStartTime(h);
    r.channel = QK_FileGetChannel(h);
    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    for (;;) {
        ReadFrame f;
        uint8_t isAudio = 0;
        const int n = QK_FileReadOneMediaFrame(h, buffer.data(), &f.timestamp, &f.type, &isAudio);
        if (n <= 0) break;
        f.audio = isAudio != 0;
        f.data.assign(buffer.begin(), buffer.begin() + n);
        r.frames.push_back(std::move(f));
    }
    EXPECT_EQ(QK_FileReadFailed(h), 0) << path;
    QK_FileClose(h);
    return r;
}

// The frames of one stream.
std::vector<ReadFrame> StreamOf(const std::vector<ReadFrame>& frames, bool audio)
{
    std::vector<ReadFrame> out;
    for (const ReadFrame& f : frames)
        if (f.audio == audio) out.push_back(f);
    return out;
}

// Index in `source` where the run `out` begins, its frames equal one by one with their time stamps
// moved by `shift` (source = out + shift; any shift when `shift` is null, which then gets the one
// found); -1 when there is no such run.
int FindRun(const std::vector<ReadFrame>& source, const std::vector<ReadFrame>& out, uint32_t* shift = nullptr,
            size_t from = 0)
{
    if (out.empty()) return -1;
    for (size_t i = from; i + out.size() <= source.size(); ++i) {
        const uint32_t rebase = shift && *shift != UINT32_MAX ? *shift : source[i].timestamp - out[0].timestamp;
        bool same = true;
        for (size_t k = 0; k < out.size() && same; ++k)
            same = source[i + k].timestamp == out[k].timestamp + rebase && source[i + k].data == out[k].data;
        if (same) {
            if (shift) *shift = rebase;
            return int(i);
        }
    }
    return -1;
}

// The output's video frames are a run of the source's from a key frame, its sound a run of the
// source's on the same time line (a seek may leave out the sound frame that shares the key frame's
// time stamp). `video` and `audio` get where the runs begin in the source's streams.
void ExpectRunOfSource(const std::vector<ReadFrame>& source, const std::vector<ReadFrame>& out, int& video,
                       int& audio, size_t videoFrom = 0, size_t audioFrom = 0)
{
    uint32_t shift = UINT32_MAX;
    const std::vector<ReadFrame> sv = StreamOf(source, false), ov = StreamOf(out, false);
    video = FindRun(sv, ov, &shift, videoFrom);
    ASSERT_GE(video, 0) << "the output's pictures are the source's, in order";
    EXPECT_EQ(ov.front().type, QK_FILE_KEY_FRAME);
    const std::vector<ReadFrame> sa = StreamOf(source, true), oa = StreamOf(out, true);
    audio = oa.empty() ? int(audioFrom) : FindRun(sa, oa, &shift, audioFrom);
    EXPECT_GE(audio, 0) << "the output's sound is the source's, in order";
}

class Cut : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // A 10 s record (25 fps, key frame every second) with 16-bit raw sound in blocks of 6000 bytes:
    // a format the fixed GRAW 512 / ADPB 168 declaration of old would get wrong.
    converter_fixture::Made MakeRecord(int seconds = 10, uint8_t channel = 2)
    {
        converter_fixture::Spec spec;
        spec.audio = converter_fixture::Audio::Raw16;
        spec.rawBlockBytes = 6000;
        spec.audioStepMs = 40;
        spec.videoFrames = seconds * 25;
        spec.gop = 25;
        converter_fixture::Made made = converter_fixture::Make(spec);
        made.builder.file_props.start_time = T0;
        made.builder.file_props.channel = channel;
        made.builder.audio_props.block_duration = 40;
        return made;
    }

    // The item of a record written at `base` of `file`, its row spanning [start, end].
    static RecordItem ItemOf(const std::string& file, uint32_t base, uint32_t size, uint32_t start, uint32_t end,
                             uint8_t channel = 3, const std::string& car = "BUS7")
    {
        RecordItem item;
        item.filename = file;
        item.row.channel = channel;
        item.row.start_time = start;
        item.row.end_time = end;
        item.row.offset = base;
        item.row.size = size;
        item.nWindow = channel - 1;
        item.car = car;
        return item;
    }

    // A recorder file of three 10 s records one after the other from T0, channels 1 to 3: their items
    // (none when the file could not be written).
    std::vector<RecordItem> ThreeRecordsInOneFile(const std::string& file)
    {
        std::vector<uint8_t> bytes;
        std::vector<RecordItem> items;
        for (int k = 0; k < 3; ++k) {
            converter_fixture::Made made = MakeRecord(10, uint8_t(k));
            made.builder.file_props.start_time = T0 + uint32_t(10 * k);
            const std::vector<uint8_t> record = made.builder.Build();
            items.push_back(ItemOf(file, uint32_t(bytes.size()), uint32_t(record.size()), T0 + 10 * k,
                                   T0 + 10 * k + 10, uint8_t(k + 1)));
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return {};
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && written ? items : std::vector<RecordItem>{};
    }

    fixture::TempFolder dir{"kalvo_cut_"};
};

}  // namespace

TEST(CutPlan, EveryRecordThatOverlapsTheMarksGivesAPiece)
{
    const uint32_t A = 1000, B = 2000;  // the marks
    struct Case {
        const char* what;
        uint32_t start, end;
        CutPiece::Kind kind;
        uint32_t pieceStart, pieceEnd, nameTime;
    };
    const Case cases[] = {
        {"inside", 1200, 1800, CutPiece::Whole, 0, 0, 1200},
        {"starts exactly at the begin mark", 1000, 1500, CutPiece::Whole, 0, 0, 1000},
        {"ends exactly at the end mark", 1500, 2000, CutPiece::Whole, 0, 0, 1500},
        {"exactly the marks", 1000, 2000, CutPiece::Whole, 0, 0, 1000},
        {"begin mark inside", 500, 1500, CutPiece::Range, A, kRecordEnd, A},
        {"end mark inside", 1500, 2500, CutPiece::Range, kRecordStart, B, 1500},
        {"both marks inside", 500, 2500, CutPiece::Range, A, B, A},
        {"starts before, ends at the end mark", 500, 2000, CutPiece::Range, A, kRecordEnd, A},
        {"ends at the begin mark", 500, 1000, CutPiece::None, 0, 0, 0},
        {"starts at the end mark", 2000, 2500, CutPiece::None, 0, 0, 0},
        {"before", 100, 900, CutPiece::None, 0, 0, 0},
        {"after", 2100, 2900, CutPiece::None, 0, 0, 0},
        {"start equals end", 1500, 1500, CutPiece::None, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CutPiece p = PlanCutPiece(c.start, c.end, A, B);
        EXPECT_EQ(p.kind, c.kind);
        if (p.kind == CutPiece::None) continue;
        EXPECT_EQ(p.nameTime, c.nameTime);
        if (p.kind != CutPiece::Range) continue;
        EXPECT_EQ(p.start, c.pieceStart);
        EXPECT_EQ(p.end, c.pieceEnd);
    }
}

TEST(CutNames, NamesFollowTheKindOfCutAndStayInTheirFolder)
{
    RecordItem item;
    item.row.channel = 2;
    item.car = "1234";
    const uint32_t mark = 1336288089;  // 2012-05-06 07:08:09
    struct Case {
        CutNaming naming;
        CutFormat format;
        const char* car;
        size_t index;
        const char* name;
    };
    const Case cases[] = {
        {CutNaming::SingleWindow, CutFormat::RecordFile, "1234", 0, "1234_CH02_20120506070809_4.kvz"},
        {CutNaming::SingleWindow, CutFormat::Avi, "1234", 0, "1234_CH2_20120506070809_4.avi"},
        {CutNaming::OpenedFile, CutFormat::RecordFile, "1234", 0, "1234_CH0220120506070809.kvz"},
        {CutNaming::OpenedFile, CutFormat::Avi, "1234", 0, "20120506070809.avi"},
        {CutNaming::List, CutFormat::RecordFile, "1234", 2, "1234_CH2_20120506070819_2.kvz"},
        {CutNaming::List, CutFormat::Avi, "1234", 1, "1234_CH2_20120506070819_1.avi"},
        // No text of its own: the row's bus number, read up to its first zero.
        {CutNaming::SingleWindow, CutFormat::RecordFile, "", 0, "ROW9_CH02_20120506070809_4.kvz"},
        // A file opened from disk uses only its own text.
        {CutNaming::OpenedFile, CutFormat::RecordFile, "", 0, "_CH0220120506070809.kvz"},
        // Bus numbers come from the medium: nothing in them leaves the folder.
        {CutNaming::List, CutFormat::RecordFile, "../x", 0, ".._x_CH2_20120506070819_0.kvz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutRequest request;
        item.car = c.car;
        std::memset(item.row.car, 0, sizeof item.row.car);
        std::memcpy(item.row.car, "ROW9", 4);
        request.items.assign(3, item);
        request.cutStart = mark;
        request.cutEnd = mark + 60;
        request.naming = c.naming;
        request.format = c.format;
        request.window = 3;
        EXPECT_EQ(CutOutputName(request, c.index, mark + 10), c.name);
    }
}

TEST_F(Cut, RangeReadsBackWithinTheMarksWithTheSourcesChannelAndSound)
{
    converter_fixture::Made made = MakeRecord();
    ASSERT_FALSE(made.builder.segments.empty());
    const uint32_t base = 4096;
    const std::string file = Path("yov00001.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file, base, 1000));
    const ReadRecord source = ReadBack(file, int32_t(base));
    ASSERT_TRUE(source.opened);

    std::vector<uint32_t> progress;
    CutWriterHooks hooks;
    hooks.progress = [&](uint32_t t) { progress.push_back(t); };
    const std::string target = Path("cut.kvz");
    const CutFileResult r = CutToRecordFile(file, int32_t(base), T0 + 3, T0 + 6, target, hooks);
    ASSERT_EQ(r.result, ExportResult::Done);
    ASSERT_EQ(r.files, std::vector<std::string>{target});

    const ReadRecord out = ReadBack(target);
    ASSERT_TRUE(out.opened);
    ASSERT_FALSE(out.frames.empty());
    EXPECT_EQ(out.channel, 2) << "the source's channel";
    EXPECT_EQ(out.audioFourcc, custommp4_get_u32("GRAW"));
    EXPECT_EQ(out.blockSize, 6000u);
    EXPECT_EQ(out.blockDuration, 40u);
    // The frames are runs of the source's, unchanged, from a key frame.
    int video = -1, audio = -1;
    ExpectRunOfSource(source.frames, out.frames, video, audio);
    ASSERT_GE(video, 0);
    EXPECT_EQ(out.frames[0].timestamp, 0u);
    const std::vector<ReadFrame> sv = StreamOf(source.frames, false);
    const size_t outVideo = StreamOf(out.frames, false).size();
    // The key frame at or before the begin mark (at most 1.6 s before), the last frame in the end mark's second.
    const uint32_t firstTime = T0 + sv[size_t(video)].timestamp / 1000;
    EXPECT_LE(firstTime, T0 + 3);
    EXPECT_GE(firstTime + 2, T0 + 3);
    EXPECT_EQ(out.startTime, firstTime);
    EXPECT_EQ(sv[size_t(video) + outVideo - 1].timestamp, 6000u) << "ends with the first frame of the end mark";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), T0 + 6);

    // Open ends: the record's own start and end give the whole record, frame for frame.
    fs::remove(target);
    const CutFileResult all = CutToRecordFile(file, int32_t(base), kRecordStart, kRecordEnd, target);
    ASSERT_EQ(all.result, ExportResult::Done);
    const ReadRecord whole = ReadBack(target);
    EXPECT_EQ(whole.frames.size(), source.frames.size());
    ExpectRunOfSource(source.frames, whole.frames, video, audio);
    EXPECT_EQ(video, 0);
    EXPECT_EQ(audio, 0);
}

TEST_F(Cut, LongRangesAreWrittenAsPartsThatEachStartWithAKeyFrame)
{
    converter_fixture::Made made = MakeRecord(12);
    const std::string file = Path("in.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file));
    const ReadRecord source = ReadBack(file);

    const std::string target = Path("cut.kvz");
    CutWriterOptions options;
    options.partLength = 600 * 1024;  // a few seconds of this record
    const CutFileResult r = CutToRecordFile(file, 0, T0 + 1, T0 + 11, target, {}, options);
    ASSERT_EQ(r.result, ExportResult::Done);
    ASSERT_GE(r.files.size(), 3u);
    EXPECT_EQ(r.files[0], target);
    EXPECT_EQ(r.files[1], Path("cut_part2.kvz"));

    // The parts follow each other without a gap or an overlap.
    size_t nextVideo = 0, nextAudio = 0;
    const std::vector<ReadFrame> sv = StreamOf(source.frames, false);
    for (const std::string& part : r.files) {
        SCOPED_TRACE(part);
        const ReadRecord p = ReadBack(part);
        ASSERT_TRUE(p.opened);
        ASSERT_FALSE(p.frames.empty());
        EXPECT_EQ(p.frames[0].timestamp, 0u);
        int video = -1, audio = -1;
        ExpectRunOfSource(source.frames, p.frames, video, audio, nextVideo, nextAudio);
        ASSERT_GE(video, 0);
        if (nextVideo > 0) {
            EXPECT_EQ(video, int(nextVideo));
            EXPECT_EQ(audio, int(nextAudio));
        }
        EXPECT_EQ(p.startTime, T0 + sv[size_t(video)].timestamp / 1000);
        nextVideo = size_t(video) + StreamOf(p.frames, false).size();
        nextAudio = size_t(audio) + StreamOf(p.frames, true).size();
    }
    EXPECT_EQ(sv[nextVideo - 1].timestamp, 11000u);
}

// A part ends just before the key frame that would take it past its limit, that frame's own bytes
// counted: a limit that falls inside a key frame ends the part before it, not one group of pictures later.
TEST_F(Cut, APartEndsJustBeforeTheKeyFrameThatWouldPassItsLimit)
{
    converter_fixture::Made made = MakeRecord(12);
    const std::string file = Path("in.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file));
    // Where each frame of the range lies in one part: after the header objects, the segment header and
    // both reserved index tables, one after the other.
    const CutFileResult one = CutToRecordFile(file, 0, T0 + 1, T0 + 11, Path("one.kvz"));
    ASSERT_EQ(one.result, ExportResult::Done);
    ASSERT_EQ(one.files.size(), 1u);
    const ReadRecord whole = ReadBack(one.files[0]);
    std::vector<int64_t> before;
    int64_t at = 200 + 48 + 3000 * 28 + 4000 * 24;
    for (const ReadFrame& f : whole.frames) {
        before.push_back(at);
        at += int64_t(f.data.size());
    }
    ASSERT_EQ(int64_t(fs::file_size(one.files[0])), at) << "the layout as this test sees it";
    size_t key = 0;
    int keys = 0;
    for (size_t i = 1; i < whole.frames.size() && keys < 3; ++i)
        if (!whole.frames[i].audio && custommp4_is_key_frame(whole.frames[i].type)) {
            key = i;
            ++keys;
        }
    ASSERT_EQ(keys, 3);

    // The limit in the middle of the third key frame after the first.
    CutWriterOptions options;
    options.partLength = before[key] + int64_t(whole.frames[key].data.size()) / 2;
    const CutFileResult r = CutToRecordFile(file, 0, T0 + 1, T0 + 11, Path("parts.kvz"), {}, options);
    ASSERT_EQ(r.result, ExportResult::Done);
    ASSERT_GE(r.files.size(), 2u);
    const ReadRecord first = ReadBack(r.files[0]), second = ReadBack(r.files[1]);
    EXPECT_EQ(first.frames.size(), key) << "the first part ends just before that key frame";
    EXPECT_LE(int64_t(fs::file_size(r.files[0])), options.partLength);
    ASSERT_FALSE(second.frames.empty());
    EXPECT_EQ(second.frames[0].data, whole.frames[key].data) << "which opens the second part";
}

// A shared folder that already holds a second part of the same name, and a link where the third would
// go: every part's name is checked as the first one's is, and nothing is overwritten or followed.
TEST_F(Cut, EveryPartsNameIsCheckedLikeTheFirst)
{
    converter_fixture::Made made = MakeRecord(12);
    const std::string file = Path("in.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file));
    std::ofstream(Path("cut_part2.kvz")) << "an earlier export";
    fixture::TempFolder elsewhere{"kalvo_elsewhere_"};
    fs::create_symlink(elsewhere / "planted.kvz", Path("cut_part3.kvz"));
    fixture::FileSizeLimit limit(8u << 20);
    CutWriterOptions options;
    options.partLength = 600 * 1024;
    const CutFileResult r = CutToRecordFile(file, 0, T0 + 1, T0 + 11, Path("cut.kvz"), {}, options);
    ASSERT_EQ(r.result, ExportResult::Done);
    ASSERT_GE(r.files.size(), 3u);
    EXPECT_EQ(r.files[1], Path("cut_part2_1.kvz"));
    EXPECT_EQ(r.files[2], Path("cut_part3_1.kvz"));
    for (const std::string& part : r.files) EXPECT_TRUE(ReadBack(part).opened) << part;
    EXPECT_EQ(fixture::ReadFile(Path("cut_part2.kvz")), "an earlier export");
    EXPECT_TRUE(fs::is_symlink(Path("cut_part3.kvz")));
    EXPECT_FALSE(fs::exists(elsewhere / "planted.kvz")) << "a part followed the link";
}

TEST_F(Cut, AFailedOrStoppedRangeLeavesNoFile)
{
    converter_fixture::Made made = MakeRecord(4);
    const std::string file = Path("in.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file));

    // The source cannot be opened.
    EXPECT_EQ(CutToRecordFile(Path("missing.kvz"), 0, T0, T0 + 2, Path("a.kvz")).result,
              ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(Path("a.kvz")));

    // The target cannot be made: reported, logged, nothing claimed.
    std::vector<std::string> log;
    CutWriterHooks logging;
    logging.log = [&](const std::string& line) { log.push_back(line); };
    EXPECT_EQ(CutToRecordFile(file, 0, T0, T0 + 2, Path("no/such/folder/b.kvz"), logging).result,
              ExportResult::TargetFailed);
    EXPECT_EQ(log, std::vector<std::string>{"openfile error"});

    // The file grows past what the target takes while frames are written.
    {
        fixture::FileSizeLimit limit(300 * 1024);
        ASSERT_TRUE(limit.Active());
        const CutFileResult r = CutToRecordFile(file, 0, T0, T0 + 4, Path("c.kvz"));
        EXPECT_EQ(r.result, ExportResult::TooLarge);
        EXPECT_TRUE(r.files.empty());
    }
    EXPECT_FALSE(fs::exists(Path("c.kvz")));

    // Stopped after some frames.
    int frames = 0;
    CutWriterHooks stopping;
    stopping.progress = [&](uint32_t) { ++frames; };
    stopping.stopRequested = [&] { return frames >= 10; };
    EXPECT_EQ(CutToRecordFile(file, 0, T0, T0 + 4, Path("d.kvz"), stopping).result, ExportResult::Stopped);
    EXPECT_FALSE(fs::exists(Path("d.kvz")));
}

TEST_F(Cut, AviRangeHoldsTheFramesInRange)
{
    converter_fixture::Made made = MakeRecord();
    const std::string file = Path("in.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file));
    const ReadRecord source = ReadBack(file);
    const std::string kvz = Path("range.kvz");
    ASSERT_EQ(CutToRecordFile(file, 0, T0 + 2, T0 + 5, kvz).result, ExportResult::Done);
    const ReadRecord range = ReadBack(kvz);
    const int video = int(std::count_if(range.frames.begin(), range.frames.end(), [](auto& f) { return !f.audio; }));
    const int audio = int(range.frames.size()) - video;

    const std::string avi = Path("range.avi");
    ASSERT_EQ(ConvertRangeToAvi(file, 0, T0 + 2, T0 + 5, avi, {}), ExportResult::Done);
    const avi_probe::Probe p = avi_probe::Read(avi);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.video.packets, video) << "the same frames as the record-file cut of the range";
    EXPECT_EQ(p.audio.bytes, int64_t(audio) * 6000) << "the same sound";
    // Video from the key frame at 1 s (the last one at most 1.6 s before the begin mark) to the frame
    // at 5 s, every 40 ms.
    EXPECT_EQ(video, 101);
    EXPECT_EQ(avi_probe::DecodeErrors(avi), "");
}

TEST_F(Cut, ListCutWritesEveryOverlappingRecordAndGoesOnPastFailures)
{
    // One recorder file with three records of 10 s: before the begin mark, inside, after the end mark;
    // the marks lie 4 s into the first and 4 s into the third. A fourth row points at a missing file,
    // a fifth has no length, a sixth lies outside the marks.
    const std::string file = Path("yov00002.kvz");
    std::vector<RecordItem> items = ThreeRecordsInOneFile(file);
    ASSERT_EQ(items.size(), 3u);
    items.insert(items.begin() + 1, ItemOf(Path("gone.kvz"), 0, 1000, T0 + 12, T0 + 14));
    items.push_back(ItemOf(file, 0, 1000, T0 + 15, T0 + 15));
    items.push_back(ItemOf(file, 0, 1000, T0 + 100, T0 + 110));

    const std::string out = (dir / "out").string();
    fs::create_directory(out);
    std::vector<std::string> log;
    CutRequest request;
    request.items = items;
    request.cutStart = T0 + 4;
    request.cutEnd = T0 + 24;
    request.folder = out;
    request.naming = CutNaming::List;
    request.log = [&](const std::string& line) { log.push_back(line); };
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeCut, CutProgressTotal(request));
    EXPECT_EQ(op->GetTotal(), 4) << "the records that give an output";
    CutWorkerThread(op, request);

    ASSERT_TRUE(op->Finished());
    const ExportOutcome o = op->Outcome();
    EXPECT_EQ(o.items, 4);
    EXPECT_EQ(o.done, 3);
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.firstCause, ExportFailure::Source);
    EXPECT_EQ(o.firstFailedName, "BUS7_CH3_20231114221332_1.kvz");
    EXPECT_EQ(op->ProgressCount(), 4);
    EXPECT_NE(std::find(log.begin(), log.end(), "err file"), log.end());

    struct Expect {
        const char* name;
        uint32_t first, last;  // calendar times of the output's first and last frame
        int channel;
    };
    const Expect expected[] = {
        {"BUS7_CH1_20231114221324_0.kvz", T0 + 3, T0 + 9, 0},    // begin mark to its end (key frame at 3 s)
        {"BUS7_CH2_20231114221330_2.kvz", T0 + 10, T0 + 19, 1},  // whole
        {"BUS7_CH3_20231114221340_3.kvz", T0 + 20, T0 + 24, 2},  // its start to the end mark
    };
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 3u);
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const ReadRecord r = ReadBack((fs::path(out) / e.name).string());
        ASSERT_TRUE(r.opened);
        ASSERT_FALSE(r.frames.empty());
        EXPECT_EQ(r.channel, e.channel);
        EXPECT_EQ(r.startTime, e.first);
        EXPECT_EQ(r.startTime + r.frames.back().timestamp / 1000, e.last);
    }
    // The whole record is a byte copy of its row, and only of its row.
    EXPECT_EQ(fs::file_size(fs::path(out) / expected[1].name), items[2].row.size);
}

// A write that finds the disk full.
ssize_t DiskFullWrite(int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(Cut, AListCutStopsWhenTheDiskRunsFullButGoesOnPastAPieceTooLarge)
{
    // Three records of 10 s in one recorder file; the marks take a part of the first, the whole second
    // and a part of the third. A full disk fails the first piece, and the next ones would fail the same
    // way, so none of them is begun. A piece too large for the target (past the file-size limit) fails
    // alone: the next pieces are tried.
    const std::string file = Path("yov00003.kvz");
    const std::vector<RecordItem> items = ThreeRecordsInOneFile(file);
    ASSERT_EQ(items.size(), 3u);
    struct Case {
        const char* what;
        CutFormat format;
        bool diskFull;  // else the file-size limit
        int failed;
        ExportFailure cause;
    };
    const Case cases[] = {
        {"kvz too large", CutFormat::RecordFile, false, 3, ExportFailure::TooLarge},
        {"avi too large", CutFormat::Avi, false, 3, ExportFailure::TooLarge},
        {"avi disk full", CutFormat::Avi, true, 1, ExportFailure::DiskFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / c.what;
        fs::create_directory(out);
        CutRequest request;
        request.items = items;
        request.cutStart = T0 + 4;
        request.cutEnd = T0 + 24;
        request.folder = out.string();
        request.format = c.format;
        request.naming = CutNaming::List;
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeCut, CutProgressTotal(request));
        {
            fixture::FileSizeLimit limit(c.diskFull ? 8u << 20 : 300 * 1024);
            ASSERT_TRUE(limit.Active());
            const fdio::WriteFunction before = c.diskFull ? fdio::SetWriteFunction(&DiskFullWrite) : nullptr;
            CutWorkerThread(op, request);
            if (c.diskFull) fdio::SetWriteFunction(before);
        }
        ASSERT_TRUE(op->Finished());
        const ExportOutcome o = op->Outcome();
        EXPECT_EQ(o.items, 3);
        EXPECT_EQ(o.done, 0);
        EXPECT_EQ(o.failed, c.failed);
        EXPECT_EQ(o.firstCause, c.cause);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST_F(Cut, ACancelledCutWritesNothingMore)
{
    converter_fixture::Made made = MakeRecord(4);
    const std::string file = Path("in.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file));
    const std::string out = (dir / "out").string();
    fs::create_directory(out);
    CutRequest request;
    request.items = {ItemOf(file, 0, uint32_t(fs::file_size(file)), T0, T0 + 4),
                     ItemOf(file, 0, uint32_t(fs::file_size(file)), T0, T0 + 4)};
    request.cutStart = T0 + 1;
    request.cutEnd = T0 + 3;
    request.folder = out;
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeCut, CutProgressTotal(request));
    op->RequestCancel();
    CutWorkerThread(op, request);
    ASSERT_TRUE(op->Finished()) << "the end step runs";
    EXPECT_TRUE(op->Outcome().cancelled);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(Cut, OneRecordCountsItsOwnUnitToTheTotal)
{
    converter_fixture::Made made = MakeRecord(6);
    const std::string file = Path("in.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file));
    const uint32_t size = uint32_t(fs::file_size(file));
    const int frames = made.videoFrames + made.audioFrames;
    struct Case {
        const char* what;
        CutFormat format;
        uint32_t rowSize;
        uint32_t from, to;
        int64_t total;
    };
    const Case cases[] = {
        {"range into a record file: seconds", CutFormat::RecordFile, size, T0 + 2, T0 + 5, 3},
        {"range into AVI: seconds", CutFormat::Avi, size, T0 + 1, T0 + 100, 5},
        {"whole record file: bytes read and written", CutFormat::RecordFile, size, T0, T0 + 6, 2 * int64_t(size)},
        // A row longer than the file: the copy takes what the file holds.
        {"whole, row past the file's end", CutFormat::RecordFile, size + 5000, T0 - 5, T0 + 60, 2 * int64_t(size)},
        {"whole AVI: frames", CutFormat::Avi, size, T0, T0 + 6, frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = (dir / c.what).string();
        fs::create_directory(out);
        CutRequest request;
        request.items = {ItemOf(file, 0, c.rowSize, T0, T0 + 6)};
        request.cutStart = c.from;
        request.cutEnd = c.to;
        request.folder = out;
        request.format = c.format;
        request.naming = CutNaming::SingleWindow;
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeCut, CutProgressTotal(request));
        EXPECT_EQ(op->GetTotal(), c.total);
        CutWorkerThread(op, request);
        EXPECT_EQ(op->Outcome().done, 1);
        EXPECT_EQ(op->ProgressCount(), c.total);
    }
}
