#include "platform/avilib.h"
#include "platform/fd_io.h"
#include "platform/target_file.h"
#include "tests/support/avi_probe.h"
#include "tests/support/counted_writes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/h264_stream.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>


namespace fs = std::filesystem;

namespace {

std::vector<H264Frame> Encode(int frames, int width, int height, int gop)
{
    H264StreamOptions o;
    o.frames = frames;
    o.width = width;
    o.height = height;
    o.gop = gop;
    return MakeH264Stream(o);
}

const char* Bytes(const H264Frame& f) { return reinterpret_cast<const char*>(f.data.data()); }

class Avilib : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return (dir / name).string(); }

    fixture::TempFolder dir{"kalvo_avilib_"};
};

}  // namespace

TEST_F(Avilib, VideoAndPcmAudioReadBackByFfprobe)
{
    const std::vector<H264Frame> video = Encode(30, 64, 48, 10);
    ASSERT_EQ(video.size(), 30u);
    struct Case { int bits; const char* codec; };
    for (const Case c : {Case{16, "pcm_s16le"}, Case{8, "pcm_u8"}}) {
        SCOPED_TRACE(c.codec);
        const std::string path = Path("av.avi");
        avi_t* avi = AVI_open_output_file(path.c_str());
        ASSERT_NE(avi, nullptr);
        ASSERT_EQ(AVI_set_video(avi, 64, 48, 12.5, "H264"), 0);
        ASSERT_EQ(AVI_set_audio(avi, 1, 8000, c.bits, 1, 0), 0);
        // Key flags as the caller gives them, not as the stream would say: every 7th frame.
        std::vector<bool> keys;
        int64_t audioBytes = 0;
        // 641 bytes: the odd last byte is not a whole 16-bit sample and is left out.
        std::vector<char> pcm(641, 0x11);
        for (size_t i = 0; i < video.size(); ++i) {
            keys.push_back(i % 7 == 0);
            ASSERT_EQ(AVI_write_frame(avi, Bytes(video[i]), long(video[i].data.size()), keys.back()), 0);
            ASSERT_EQ(AVI_write_audio(avi, pcm.data(), long(pcm.size())), 0);
            ASSERT_EQ(AVI_write_audio(avi, pcm.data(), 0), 0);  // nothing, and no failure
            audioBytes += long(pcm.size()) - long(pcm.size()) % (c.bits / 8);
        }
        ASSERT_EQ(AVI_close(avi), 0);

        const avi_probe::Probe p = avi_probe::Read(path);
        ASSERT_TRUE(p.hasVideo);
        EXPECT_EQ(p.video.codec, "h264");
        EXPECT_EQ(p.video.tag, "H264");
        EXPECT_EQ(p.video.width, 64);
        EXPECT_EQ(p.video.height, 48);
        EXPECT_NEAR(p.video.frameRate, 12.5, 1e-6);
        EXPECT_EQ(p.video.packets, 30);
        EXPECT_EQ(p.video.keyFlags, keys);
        ASSERT_TRUE(p.hasAudio);
        EXPECT_EQ(p.audio.codec, c.codec);
        EXPECT_EQ(p.audio.channels, 1);
        EXPECT_EQ(p.audio.sampleRate, 8000);
        EXPECT_EQ(p.audio.packets, 30);  // the empty writes left no chunk
        EXPECT_EQ(p.audio.bytes, audioBytes);
        EXPECT_EQ(avi_probe::DecodeErrors(path), "");
    }
}

TEST_F(Avilib, FrameRateThatIsNotFiniteOrPositiveFallsBackTo25)
{
    const std::vector<H264Frame> video = Encode(2, 64, 48, 10);
    ASSERT_EQ(video.size(), 2u);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case { double fps; double want; };
    for (const Case c : {Case{nan, 25}, Case{inf, 25}, Case{-inf, 25}, Case{0, 25}, Case{-3, 25},
                         Case{29.97, 29.97}, Case{1000.0 * 250 / 9999, 1000.0 * 250 / 9999}}) {
        SCOPED_TRACE(c.fps);
        const std::string path = Path("fps.avi");
        avi_t* avi = AVI_open_output_file(path.c_str());
        ASSERT_NE(avi, nullptr);
        ASSERT_EQ(AVI_set_video(avi, 64, 48, c.fps, "H264"), 0);
        ASSERT_EQ(AVI_set_audio(avi, 0, 0, 0, 0, 0), 0);
        for (const H264Frame& v : video) ASSERT_EQ(AVI_write_frame(avi, Bytes(v), long(v.data.size()), v.key), 0);
        ASSERT_EQ(AVI_close(avi), 0);
        const avi_probe::Probe p = avi_probe::Read(path);
        EXPECT_FALSE(p.hasAudio);
        EXPECT_NEAR(p.video.frameRate, c.want, c.want * 1e-6);
    }
}

TEST_F(Avilib, CloseWithoutChunksStillLeavesAReadableFile)
{
    const std::string path = Path("empty.avi");
    avi_t* avi = AVI_open_output_file(path.c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 320, 240, 25, "H264"), 0);
    ASSERT_EQ(AVI_set_audio(avi, 1, 8000, 16, 1, 0), 0);
    ASSERT_EQ(AVI_close(avi), 0);
    const avi_probe::Probe p = avi_probe::Read(path);
    EXPECT_TRUE(p.hasVideo);
    EXPECT_TRUE(p.hasAudio);
    EXPECT_EQ(p.video.width, 320);
    EXPECT_EQ(p.video.packets, 0);
}

TEST_F(Avilib, FailuresAreReportedByTheResult)
{
    EXPECT_EQ(AVI_open_output_file(Path("missing/folder.avi").c_str()), nullptr);
    EXPECT_EQ(AVI_open_output_file(nullptr), nullptr);
    EXPECT_EQ(AVI_set_video(nullptr, 64, 48, 25, "H264"), -1);
    EXPECT_EQ(AVI_set_audio(nullptr, 1, 8000, 16, 1, 0), -1);
    EXPECT_EQ(AVI_write_frame(nullptr, "x", 1, 1), -1);
    EXPECT_EQ(AVI_write_audio(nullptr, "x", 1), -1);
    EXPECT_EQ(AVI_close(nullptr), -1);

    const std::string path = Path("f.avi");
    avi_t* avi = AVI_open_output_file(path.c_str());
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(AVI_set_video(avi, 64, 48, 25, "ZZZZ"), -1);  // no such compressor
    EXPECT_EQ(AVI_set_video(avi, 64, 48, 25, "H2"), -1);
    EXPECT_EQ(AVI_set_video(avi, 0, 48, 25, "H264"), -1);
    EXPECT_EQ(AVI_set_audio(avi, 1, 8000, 12, 1, 0), -1);   // only 8 and 16 bits
    EXPECT_EQ(AVI_set_audio(avi, 1, 8000, 16, 85, 0), -1);  // only PCM
    EXPECT_EQ(AVI_set_audio(avi, 1, 0, 16, 1, 0), -1);
    ASSERT_EQ(AVI_set_video(avi, 64, 48, 25, "H264"), 0);
    ASSERT_EQ(AVI_set_audio(avi, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(AVI_write_frame(avi, nullptr, 10, 1), -1);
    EXPECT_EQ(AVI_write_frame(avi, "abcd", -1, 1), -1);
    // libavformat takes a first H.264 chunk only in byte-stream form: that chunk is refused, the file
    // goes on.
    EXPECT_EQ(AVI_write_frame(avi, "abcd", 4, 1), -1);
    EXPECT_EQ(AVI_failed(avi), 0);
    EXPECT_EQ(AVI_write_frame(avi, "\0\0\0\1\x0c\xff", 6, 1), 0);
    ASSERT_EQ(AVI_close(avi), 0);
    EXPECT_EQ(avi_probe::Read(path).video.packets, 1);

    avi = AVI_open_output_file(path.c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 64, 48, 25, "H264"), 0);
    ASSERT_EQ(AVI_write_frame(avi, "\0\0\0\1\x0c\xff", 6, 1), 0);
    // The header is out: the streams are fixed now, and there is no audio stream to write to.
    EXPECT_EQ(AVI_set_video(avi, 32, 32, 25, "H264"), -1);
    EXPECT_EQ(AVI_set_audio(avi, 1, 8000, 16, 1, 0), -1);
    EXPECT_EQ(AVI_write_audio(avi, "ab", 2), -1);
    EXPECT_EQ(AVI_close(avi), 0);
    EXPECT_EQ(avi_probe::Read(path).video.packets, 1);
}

TEST_F(Avilib, WriteErrorIsReportedAndCloseSaysTheFileIsIncomplete)
{
    // Files of this process may grow to 64 KiB only: the writes past that fail as on a full disk.
    fixture::FileSizeLimit limit(64 << 10);
    ASSERT_TRUE(limit.Active());
    avi_t* avi = AVI_open_output_file(Path("full.avi").c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 64, 48, 25, "H264"), 0);
    std::vector<char> frame(1 << 20, 0);
    frame[3] = 1;
    int rc = 0;
    for (int i = 0; i < 4 && rc == 0; ++i) rc = AVI_write_frame(avi, frame.data(), long(frame.size()), 1);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(AVI_write_frame(avi, frame.data(), 16, 1), -1);  // stays failed
    EXPECT_EQ(AVI_error(avi), EFBIG);
    EXPECT_EQ(AVI_close(avi), -1);
}

// Past 1 GiB the file continues in OpenDML extension chunks with their own index; a reader that
// only knows the first index would stop at the first gigabyte.
TEST_F(Avilib, LargeFileGetsTheOpenDmlIndex)
{
    // Room for this file above the test programs' usual limit, and not more.
    fixture::FileSizeLimit limit(uint64_t(3) << 29);
    ASSERT_TRUE(limit.Active());
    const std::string path = Path("large.avi");
    avi_t* avi = AVI_open_output_file(path.c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 64, 48, 25, "H264"), 0);
    ASSERT_EQ(AVI_set_audio(avi, 1, 8000, 16, 1, 0), 0);
    // A start code and a filler unit: a chunk any H.264 reader skips.
    std::vector<char> frame(4 << 20, char(0xff));
    const char head[] = {0, 0, 0, 1, 0x0c};
    std::copy(head, head + 5, frame.begin());
    std::vector<char> pcm(640, 0);
    const int frames = 290;  // about 1.13 GiB
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(AVI_write_frame(avi, frame.data(), long(frame.size()), i % 25 == 0), 0);
        ASSERT_EQ(AVI_write_audio(avi, pcm.data(), long(pcm.size())), 0);
    }
    ASSERT_EQ(AVI_close(avi), 0);
    EXPECT_GT(fs::file_size(path), uintmax_t(1) << 30);

    // Top-level chunks: "RIFF....AVI " and then at least one "RIFF....AVIX"; the first holds the
    // OpenDML super index ("indx").
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> forms;
    std::string first(1 << 16, '\0');
    in.read(first.data(), std::streamsize(first.size()));
    EXPECT_NE(first.find("indx"), std::string::npos);
    for (uint64_t pos = 0; forms.size() < 8;) {
        unsigned char h[12];
        in.clear();
        in.seekg(std::streamoff(pos));
        if (!in.read(reinterpret_cast<char*>(h), 12)) break;
        forms.emplace_back(reinterpret_cast<char*>(h), 4);
        forms.back() += std::string(reinterpret_cast<char*>(h + 8), 4);
        pos += 8 + (uint64_t(h[4]) | uint64_t(h[5]) << 8 | uint64_t(h[6]) << 16 | uint64_t(h[7]) << 24);
    }
    ASSERT_GE(forms.size(), 2u);
    EXPECT_EQ(forms[0], "RIFFAVI ");
    EXPECT_EQ(forms[1], "RIFFAVIX");
    const avi_probe::Probe p = avi_probe::Read(path);
    EXPECT_EQ(p.video.packets, frames);
    EXPECT_EQ(p.audio.packets, frames);
    EXPECT_EQ(p.video.keyFlags[25], true);
    EXPECT_EQ(p.video.keyFlags[frames - 1], false);
}

// Chunks are gathered into the byte layer's buffer: a conversion of many small frames (a CIF picture is
// a few KiB, a voice frame 640 bytes of PCM) makes a few large writes, not one or more per chunk, which
// cost a system call each and kept parallel conversions in the kernel.
TEST_F(Avilib, SmallChunksReachTheFileInLargeWrites)
{
    const std::string path = Path("small.avi");
    avi_t* avi = AVI_open_output_file(path.c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 64, 48, 25, "H264"), 0);
    ASSERT_EQ(AVI_set_audio(avi, 1, 8000, 16, 1, 0), 0);
    std::vector<char> frame(1500, char(0xff));
    const char head[] = {0, 0, 0, 1, 0x0c};  // a filler unit
    std::copy(head, head + 5, frame.begin());
    const std::vector<char> pcm(640, 0);
    constexpr int kFrames = 400;  // about 850 KiB with the index
    fixture::CountedWrites writes;
    int failed = 0;
    for (int i = 0; i < kFrames; ++i) {
        failed += AVI_write_frame(avi, frame.data(), long(frame.size()), i % 25 == 0) != 0;
        failed += AVI_write_audio(avi, pcm.data(), long(pcm.size())) != 0;
    }
    const int closed = AVI_close(avi);
    writes.Stop();
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(closed, 0);
    // Full buffers of 64 KiB (14 here), and the trailer's few patches of the header: a write for
    // each chunk would make at least 800.
    EXPECT_LE(writes.Count(), 2 * kFrames / 20) << fs::file_size(path) << " bytes";
    const avi_probe::Probe p = avi_probe::Read(path);
    EXPECT_EQ(p.video.packets, kFrames);
    EXPECT_EQ(p.audio.packets, kFrames);
}

namespace {

// The page-cache state of a file (cachestat, Linux 6.5); the C library of these machines does not
// declare it yet.
struct CacheStatRange {
    uint64_t off;
    uint64_t len;
};
struct CacheStat {
    uint64_t nr_cache;
    uint64_t nr_dirty;
    uint64_t nr_writeback;
    uint64_t nr_evicted;
    uint64_t nr_recently_evicted;
};
constexpr long kCacheStatCall = 451;

}  // namespace

// While an export is written, the disk is already given its data: the sync before the rename then
// finds little left, instead of the whole file, to wait for (the conversion and the disk work side by
// side). Only the last part not yet handed over is still dirty.
TEST_F(Avilib, DataIsHandedToTheDiskWhileTheFileIsWritten)
{
    const std::string path = Path("written.avi");
    avi_t* avi = AVI_open_output_file(path.c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 64, 48, 25, "H264"), 0);
    std::vector<char> frame(32 << 10, char(0xff));
    const char head[] = {0, 0, 0, 1, 0x0c};  // a filler unit
    std::copy(head, head + 5, frame.begin());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(AVI_write_frame(avi, frame.data(), long(frame.size()), i % 25 == 0), 0);
    // 8 MiB written and not yet closed: under its temporary name.
    const int fd = ::open(targetfile::TemporaryPathFor(path).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CacheStatRange range{0, 0};
    CacheStat stat{};
    const long rc = ::syscall(kCacheStatCall, fd, &range, &stat, 0);
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(AVI_close(avi), 0);
    if (rc != 0 && (error == ENOSYS || error == EPERM)) GTEST_SKIP() << "the kernel cannot tell a file's dirty pages";
    ASSERT_EQ(rc, 0) << std::strerror(error);
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // At most the step between hand-overs (1 MiB) and the byte layer's buffer; all 8 MiB without.
    EXPECT_LE(stat.nr_dirty * page, uint64_t(2) << 20) << stat.nr_dirty << " dirty pages of " << stat.nr_cache;
}
