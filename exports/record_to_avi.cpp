#include "exports/record_to_avi.h"

#include "exports/conversion_source.h"
#include "exports/frame_buffer.h"
#include "exports/record_range.h"
#include "exports/target_file.h"
#include "exports/writer_target.h"
#include "platform/avilib.h"
#include "recorder/custommp4_layout.h"
#include "recorder/h264_nal_check.h"
#include "recorder/h264_sei_escape.h"
#include "recorder/qk_file.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr double kFallbackFrameRate = 25.0;

// The AVI file being written under its temporary name.
using AviTarget = WriterTarget<avi_t, AVI_open_output_file, AVI_close_with_error, AVI_abandon, AVI_error>;

// The streams a conversion writes. A record without video frames gets no video stream (an empty H.264
// stream makes a file that readers refuse); a record whose sound the AVI file cannot describe gets no
// audio stream.
struct Streams {
    bool video = false;
    bool audio = false;
    bool soundDropped = false;
};

// Describes the record's streams on a new AVI file. False when the record's picture cannot be described
// (no size) or no stream is left to write: a problem of the source.
bool SetStreams(avi_t* avi, QK_FileHandle* h, Streams& s)
{
    const uint32_t videoFrames = QK_FileGetVideoFrameCount(h);
    if (videoFrames > 0) {
        if (AVI_set_video(avi, QK_FileGetWidth(h), QK_FileGetHeight(h),
                          AviFrameRate(videoFrames, QK_FileGetVideoDuration(h)), "H264") != 0)
            return false;
        s.video = true;
    }
    if (QK_FileHasAudio(h)) {
        s.audio = AVI_set_audio(avi, 1, long(QK_FileGetAudioSampleRate(h)), QK_FileGetAudioBits(h), 1, 0) == 0;
        s.soundDropped = !s.audio;
    }
    if (!s.audio) AVI_set_audio(avi, 0, 0, 0, 0, 0);
    return s.video || s.audio;
}

// Buffers of one conversion, each made when first needed and never cleared (every use writes what it
// reads): the longest frame the reader hands out (a range conversion reads into its range reader's),
// and the decoded sound of one frame, grown to the largest frame decoded.
class FrameBuffers {
public:
    uint8_t* Frame()
    {
        if (!m_frame) m_frame.emplace();
        return m_frame->get();
    }
    // Room for a video frame whose side-data unit had to be escaped.
    std::vector<uint8_t>& Escaped() { return m_escaped; }
    std::span<uint8_t> PcmFor(int frameLength)
    {
        const size_t capacity = size_t(QK_FilePcmCapacity(frameLength));
        if (m_pcm.size() < capacity) m_pcm.resize(capacity);
        return m_pcm;
    }

private:
    std::optional<FrameBuffer> m_frame;
    std::vector<uint8_t> m_pcm;
    std::vector<uint8_t> m_escaped;
};

enum class Step { Sound, Picture, Damaged, Skipped, End, ReadError, WriteError };

// What a conversion has put into its AVI file.
struct Tally {
    int64_t sound = 0;     // audio chunks
    int64_t pictures = 0;  // video chunks that hold a picture (not the empty ones of dropped frames)
    bool damaged = false;  // frames left out or dropped
    void Count(Step step)
    {
        if (step == Step::Sound) ++sound;
        if (step == Step::Picture) ++pictures;
        if (step == Step::Damaged) damaged = true;
    }
};

// Writes one frame read from the record: video as stored but for the recorder's side-data unit, which
// is escaped for H.264 readers; audio decoded to PCM. A video frame whose structure is impossible, or
// that the writer refuses, becomes a dropped frame.
Step WriteFrame(QK_FileHandle* h, avi_t* avi, const Streams& streams, FrameBuffers& b, const uint8_t* data,
                int length, uint8_t frameType, bool isAudio)
{
    if (isAudio) {
        if (!streams.audio) return Step::Skipped;  // no audio stream to hold it
        int32_t pcmLength = 0;
        const std::span<uint8_t> pcm = b.PcmFor(length);
        // A frame that does not decode adds no sound: the rest still converts.
        if (QK_FileDecodeAudioFrame(h, data, length, pcm.data(), int(pcm.size()), &pcmLength) != 0) pcmLength = 0;
        if (pcmLength <= 0) return Step::Skipped;  // counts as no sound: sound that never decodes converts nothing
        return AVI_write_audio(avi, reinterpret_cast<const char*>(pcm.data()), pcmLength) == 0 ? Step::Sound
                                                                                               : Step::WriteError;
    }
    if (!streams.video) return Step::Skipped;
    if (H264FrameStructurePossible(data, length)) {
        // Only types 3 and 5 are key frames; every other type needs its predecessors.
        const int key = custommp4_is_key_frame(frameType) ? 1 : 0;
        const std::span<const uint8_t> video = EscapeRecorderSei(data, length, b.Escaped());
        if (AVI_write_frame(avi, reinterpret_cast<const char*>(video.data()), long(video.size()), key) == 0)
            return Step::Picture;
        if (AVI_failed(avi)) return Step::WriteError;
    }
    return AVI_write_frame(avi, nullptr, 0, 0) == 0 ? Step::Damaged : Step::WriteError;
}

// Reads the next frame and writes it.
Step ConvertOneFrame(QK_FileHandle* h, avi_t* avi, const Streams& streams, FrameBuffers& b)
{
    uint8_t frameType = 0, isAudio = 0;
    uint32_t time = 0;
    uint8_t* frame = b.Frame();
    const int length = QK_FileReadOneMediaFrame(h, frame, &time, &frameType, &isAudio);
    if (length == 0) return Step::End;
    if (length < 0) return Step::ReadError;
    return WriteFrame(h, avi, streams, b, frame, length, frameType, isAudio != 0);
}

// Creates the AVI file and describes the record's streams on it; the failure's result otherwise. The
// one place where a conversion opens its target: never the record itself, never anything but a
// regular file.
ExportResult OpenTarget(AviTarget& target, const std::string& recordPath, const std::string& aviPath,
                        QK_FileHandle* h, Streams& streams, const std::function<void()>& soundDropped,
                        targetfile::Replace replace)
{
    if (SameFile(recordPath, aviPath) || !target.Create(aviPath, replace)) return ExportResult::TargetFailed;
    if (!SetStreams(target.get(), h, streams)) {
        target.Discard();
        return ExportResult::SourceFailed;
    }
    if (streams.soundDropped && soundDropped) soundDropped();
    return ExportResult::Done;
}

// The end of a conversion: nothing usable written fails as a problem of the source, and so does a
// video stream without one picture (sound whose every picture was dropped): players refuse to open
// such a file. A damaged record gives a partial file.
ExportResult FinishTarget(AviTarget& target, const Streams& streams, const Tally& tally)
{
    if (tally.sound + tally.pictures == 0 || (streams.video && tally.pictures == 0)) {
        target.Discard();
        return ExportResult::SourceFailed;
    }
    return target.Finish(tally.damaged ? ExportResult::Partial : ExportResult::Done);
}

}  // namespace

double AviFrameRate(uint32_t videoFrames, int32_t durationMs)
{
    if (videoFrames <= 1 || durationMs <= 0) return kFallbackFrameRate;
    return (videoFrames - 1) * 1000.0 / durationMs;
}

ExportResult ConvertRecordToAvi(const std::string& recordPath, const std::string& aviPath,
                                const ConversionHooks& hooks, int32_t base, targetfile::Replace replace)
{
    const ConversionSource source = OpenRecordToConvert(recordPath, base, hooks);
    if (!source.record) return ExportResult::SourceFailed;
    QK_FileHandle* h = source.record.get();
    const int64_t total = source.totalFrames;

    AviTarget target;
    Streams streams;
    const ExportResult opened = OpenTarget(target, recordPath, aviPath, h, streams, hooks.soundDropped, replace);
    if (opened != ExportResult::Done) return opened;

    FrameBuffers buffers;
    Tally tally;
    tally.damaged = QK_FileIsCutShort(h) != 0;
    for (int64_t n = 0; n < total; ++n) {
        if (hooks.stopRequested && hooks.stopRequested()) return ExportResult::Stopped;
        const Step step = ConvertOneFrame(h, target.get(), streams, buffers);
        if (step == Step::WriteError) return target.WriteFailed();
        // The index counted `total` frames: ending before that means the record is damaged. What was
        // read so far still makes a good file.
        if (step == Step::End || step == Step::ReadError) {
            tally.damaged = true;
            break;
        }
        tally.Count(step);
        if (hooks.frameDone) hooks.frameDone();
    }
    return FinishTarget(target, streams, tally);
}

ExportResult ConvertRangeToAvi(const std::string& recordPath, int32_t base, uint32_t start, uint32_t end,
                               const std::string& aviPath, const RangeHooks& hooks)
{
    RecordRangeReader range(recordPath, base, start, end);
    QK_FileHandle* h = range.Record();
    if (!h) return ExportResult::SourceFailed;
    AviTarget target;
    Streams streams;
    const ExportResult opened =
        OpenTarget(target, recordPath, aviPath, h, streams, hooks.soundDropped, targetfile::Replace::Never);
    if (opened != ExportResult::Done) return opened;

    FrameBuffers buffers;
    Tally tally;
    RecordRangeReader::Frame frame;
    for (;;) {
        if (hooks.stopRequested && hooks.stopRequested()) return ExportResult::Stopped;
        if (range.Next(frame) != RecordRangeReader::Step::Frame) break;
        const Step step = WriteFrame(h, target.get(), streams, buffers, frame.data, frame.length, frame.type, frame.audio);
        if (step == Step::WriteError) return target.WriteFailed();
        tally.Count(step);
        if (hooks.progress) hooks.progress(frame.time);
    }
    tally.damaged = tally.damaged || range.CutShort();
    return FinishTarget(target, streams, tally);
}
