#include "exports/record_to_avi.h"

#include "exports/record_range.h"
#include "exports/target_file.h"
#include "platform/avilib.h"
#include "recorder/custommp4_layout.h"
#include "recorder/qk_file.h"

#include <memory>
#include <vector>

namespace {

constexpr double kFallbackFrameRate = 25.0;
// A raw audio frame decodes to its own length, a voice-codec frame to at most four times its length.
constexpr int kPcmBufferSize = 4 * QK_FILE_FRAME_BUFFER_SIZE;

struct RecordCloser {
    void operator()(QK_FileHandle* h) const { QK_FileClose(h); }
};
using RecordHandle = std::unique_ptr<QK_FileHandle, RecordCloser>;

// The AVI file being written; removed unless it was finished.
class AviTarget {
public:
    explicit AviTarget(const std::string& path) : m_path(path), m_avi(AVI_open_output_file(path.c_str())) {}
    ~AviTarget() { Discard(); }
    avi_t* get() const { return m_avi; }
    // The result of a failed write: a full disk, or another failure of the target.
    ConversionResult WriteFailure() const
    {
        return IsDiskFullErrno(AVI_error(m_avi)) ? ConversionResult::DiskFull : ConversionResult::TargetFailed;
    }
    // Closes the file complete; on failure it is removed and the result says why.
    ConversionResult Finish(ConversionResult success)
    {
        avi_t* avi = m_avi;
        m_avi = nullptr;
        int error = 0;
        if (AVI_close_with_error(avi, &error) == 0) return success;
        RemovePartialTarget(m_path);
        return IsDiskFullErrno(error) ? ConversionResult::DiskFull : ConversionResult::TargetFailed;
    }
    void Discard()
    {
        if (!m_avi) return;
        AVI_close(m_avi);
        m_avi = nullptr;
        RemovePartialTarget(m_path);
    }

private:
    std::string m_path;
    avi_t* m_avi;
};

// The streams of the record, set on a new AVI file. A record without video frames gets no video stream
// (an empty H.264 stream makes a file that readers refuse).
bool SetStreams(avi_t* avi, QK_FileHandle* h)
{
    const uint32_t videoFrames = QK_FileGetVideoFrameCount(h);
    if (videoFrames > 0 &&
        AVI_set_video(avi, QK_FileGetWidth(h), QK_FileGetHeight(h), AviFrameRate(videoFrames, QK_FileGetDuration(h)),
                      "H264") != 0)
        return false;
    const int audioSet = QK_FileHasAudio(h)
        ? AVI_set_audio(avi, 1, long(QK_FileGetAudioSampleRate(h)), QK_FileGetAudioBits(h), 1, 0)
        : AVI_set_audio(avi, 0, 0, 0, 0, 0);
    return audioSet == 0;
}

// Buffers of one conversion: the longest frame the reader hands out, and its decoded sound.
struct FrameBuffers {
    std::vector<uint8_t> frame = std::vector<uint8_t>(QK_FILE_FRAME_BUFFER_SIZE, 0);
    std::vector<uint8_t> pcm = std::vector<uint8_t>(kPcmBufferSize, 0);
    bool videoStarted = false;  // a picture went into the AVI
};

enum class Step { Written, End, ReadError, WriteError };

// True when a picture starts with an H.264 start code (00 00 00 01 or 00 00 01) and holds more than it.
bool IsByteStream(const uint8_t* data, int length)
{
    if (length < 5 || data[0] != 0 || data[1] != 0) return false;
    return data[2] == 1 || (data[2] == 0 && data[3] == 1);
}

// Writes one frame read from the record: video as stored, audio decoded to PCM. The AVI's H.264 stream
// must open in byte-stream form, so a first picture without a start code is a damaged record
// (ReadError), not a failure of the target (WriteError).
Step WriteFrame(QK_FileHandle* h, avi_t* avi, FrameBuffers& b, const uint8_t* data, int length, uint8_t frameType,
                bool isAudio)
{
    auto written = [](bool ok) { return ok ? Step::Written : Step::WriteError; };
    if (isAudio) {
        int32_t pcmLength = 0;
        // A frame that does not decode adds no sound: the rest still converts.
        if (QK_FileDecodeAudioFrame(h, data, length, b.pcm.data(), int(b.pcm.size()), &pcmLength) != 0) pcmLength = 0;
        if (!QK_FileHasAudio(h)) return Step::Written;  // no audio stream to hold it
        return written(AVI_write_audio(avi, reinterpret_cast<const char*>(b.pcm.data()), pcmLength) == 0);
    }
    if (QK_FileGetVideoFrameCount(h) == 0) return Step::Written;
    if (!b.videoStarted && !IsByteStream(data, length)) return Step::ReadError;
    b.videoStarted = true;
    // Only types 3 and 5 are key frames; every other type needs its predecessors.
    const int key = custommp4_is_key_frame(frameType) ? 1 : 0;
    return written(AVI_write_frame(avi, reinterpret_cast<const char*>(data), length, key) == 0);
}

// Reads the next frame and writes it.
Step ConvertOneFrame(QK_FileHandle* h, avi_t* avi, FrameBuffers& b)
{
    uint8_t frameType = 0, isAudio = 0;
    uint32_t time = 0;
    const int length = QK_FileReadOneMediaFrame(h, b.frame.data(), &time, &frameType, &isAudio);
    if (length == 0) return Step::End;
    if (length < 0) return Step::ReadError;
    return WriteFrame(h, avi, b, b.frame.data(), length, frameType, isAudio != 0);
}

}  // namespace

double AviFrameRate(uint32_t videoFrames, int32_t durationMs)
{
    if (videoFrames == 0 || durationMs <= 0) return kFallbackFrameRate;
    return videoFrames * 1000.0 / durationMs;
}

ConversionResult ConvertRecordToAvi(const std::string& recordPath, const std::string& aviPath,
                                    const ConversionHooks& hooks, int32_t base)
{
    RecordHandle record(QK_FileOpen(recordPath.c_str(), base, QK_FILE_MODE_READ));
    if (!record) return ConversionResult::SourceFailed;
    QK_FileHandle* h = record.get();
    const int64_t total = int64_t(QK_FileGetVideoFrameCount(h)) + QK_FileGetAudioFrameCount(h);
    if (hooks.started) hooks.started(total);

    if (SameFile(recordPath, aviPath)) return ConversionResult::TargetFailed;
    AviTarget target(aviPath);
    if (!target.get()) return ConversionResult::TargetFailed;
    if (!SetStreams(target.get(), h)) return ConversionResult::TargetFailed;

    FrameBuffers buffers;
    int64_t written = 0;
    bool cutShort = QK_FileIsCutShort(h) != 0;
    for (; written < total; ++written) {
        if (hooks.stopRequested && hooks.stopRequested()) return ConversionResult::Stopped;
        const Step step = ConvertOneFrame(h, target.get(), buffers);
        if (step == Step::WriteError) return target.WriteFailure();
        // The index counted `total` frames: ending before that means the record is damaged. What was
        // read so far still makes a good file.
        if (step != Step::Written) {
            cutShort = true;
            break;
        }
        if (hooks.frameDone) hooks.frameDone();
    }
    if (written == 0 && cutShort) return ConversionResult::SourceFailed;
    return target.Finish(cutShort ? ConversionResult::Partial : ConversionResult::Succeeded);
}

ConversionResult ConvertRangeToAvi(const std::string& recordPath, int32_t base, uint32_t start, uint32_t end,
                                   const std::string& aviPath, const RangeHooks& hooks)
{
    RecordRangeReader range(recordPath, base, start, end);
    QK_FileHandle* h = range.Record();
    if (!h) return ConversionResult::SourceFailed;
    if (SameFile(recordPath, aviPath)) return ConversionResult::TargetFailed;
    AviTarget target(aviPath);
    if (!target.get()) return ConversionResult::TargetFailed;
    if (!SetStreams(target.get(), h)) return ConversionResult::TargetFailed;

    FrameBuffers buffers;
    int64_t written = 0;
    RecordRangeReader::Frame frame;
    bool damaged = false;
    for (;;) {
        if (hooks.stopRequested && hooks.stopRequested()) return ConversionResult::Stopped;
        if (range.Next(frame) != RecordRangeReader::Step::Frame) break;
        const Step step = WriteFrame(h, target.get(), buffers, frame.data, frame.length, frame.type, frame.audio);
        if (step == Step::WriteError) return target.WriteFailure();
        if (step != Step::Written) {
            damaged = true;
            break;
        }
        ++written;
        if (hooks.progress) hooks.progress(frame.time);
    }
    const bool cutShort = damaged || range.CutShort();
    if (written == 0 && cutShort) return ConversionResult::SourceFailed;
    return target.Finish(cutShort ? ConversionResult::Partial : ConversionResult::Succeeded);
}

ItemResult ItemResultOf(ConversionResult result)
{
    switch (result) {
    case ConversionResult::Succeeded: return ItemResult::Done;
    case ConversionResult::Partial: return ItemResult::Partial;
    case ConversionResult::Stopped: return ItemResult::Cancelled;
    default: return ItemResult::Failed;
    }
}

ExportFailure FailureOf(ConversionResult result)
{
    switch (result) {
    case ConversionResult::SourceFailed: return ExportFailure::Source;
    case ConversionResult::TargetFailed: return ExportFailure::Target;
    case ConversionResult::DiskFull: return ExportFailure::DiskFull;
    default: return ExportFailure::None;
    }
}
