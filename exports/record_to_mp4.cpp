#include "exports/record_to_mp4.h"

#include "exports/conversion_source.h"
#include "exports/sound_timeline.h"
#include "exports/target_file.h"
#include "exports/writer_target.h"
#include "platform/mp4mux.h"
#include "recorder/custommp4_layout.h"
#include "recorder/h264_nal_check.h"
#include "recorder/h264_sei_escape.h"
#include "recorder/qk_file.h"
#include "recorder/qk_file_handle.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr int64_t kFallbackFrameMs = 40;
// The longest time between two pictures that is taken as the record's own: beyond it the time stamps are
// damaged (an MP4 file cannot even hold a picture longer than 134 s at its 16 kHz video clock).
constexpr int64_t kLongestPictureGapMs = 60000;

// The MP4 file being written under its temporary name.
using Mp4Target = WriterTarget<mp4_t, MP4_open_output_file, MP4_close_with_error, MP4_abandon, MP4_error>;

// One conversion's reading and writing state.
class Mp4Conversion {
public:
    Mp4Conversion(QK_FileHandle* record, mp4_t* mp4) : m_record(record), m_mp4(mp4) {}

    // Describes the record's streams on the file. False when the record's video cannot be described
    // (no key frame with its parameter sets, or no picture size) or no stream is left: a problem of
    // the source. `soundDropped` is set when the record's sound cannot go into the file.
    bool SetStreams(const std::string& recordPath, int32_t base, bool& soundDropped)
    {
        QK_FileHandle* h = m_record;
        const uint32_t videoFrames = QK_FileGetVideoFrameCount(h);
        if (videoFrames > 0) {
            if (!SetVideo(recordPath, base)) return false;
            m_video = true;
            const int32_t duration = QK_FileGetDuration(h);
            if (videoFrames > 1 && duration > 0) m_frameMs = std::max<int64_t>(1, duration / (videoFrames - 1));
        }
        if (QK_FileHasAudio(h)) {
            const int bits = QK_FileGetAudioBits(h);
            const auto rate = long(QK_FileGetAudioSampleRate(h));
            m_audio = MP4_set_audio(m_mp4, 1, rate, bits) == 0;
            soundDropped = !m_audio;
            if (m_audio) m_timeline.emplace(int(rate), bits / 8);
        }
        return m_video || m_audio;
    }

    enum class Step { Sound, Picture, Damaged, Skipped, End, ReadError, WriteError };

    // True when some picture could not keep its time stamp (it did not come after the one before).
    bool Retimed() const { return m_retimed; }

    // Reads the next frame of the record and writes it.
    Step ConvertOneFrame()
    {
        uint8_t frameType = 0, isAudio = 0;
        uint32_t timestamp = 0;
        const int length = QK_FileReadOneMediaFrame(m_record, Frame(), &timestamp, &frameType, &isAudio);
        if (length == 0) return Step::End;
        if (length < 0) return Step::ReadError;
        if (!m_origin) m_origin = timestamp;
        const int64_t time = int64_t(timestamp) - int64_t(*m_origin);
        return isAudio ? WriteSound(length, time) : WritePicture(length, time, frameType);
    }

private:
    uint8_t* Frame()
    {
        if (!m_frame) m_frame = std::make_unique_for_overwrite<uint8_t[]>(QK_FILE_FRAME_BUFFER_SIZE);
        return m_frame.get();
    }

    // The first key frame that carries the parameter sets describes the video; it is looked for
    // through a reader of its own, so that the conversion's reader starts at the record's beginning.
    bool SetVideo(const std::string& recordPath, int32_t base)
    {
        const RecordHandle scan = OpenRecordForReading(recordPath, base);
        if (!scan) return false;
        const int width = QK_FileGetWidth(scan.get()), height = QK_FileGetHeight(scan.get());
        uint8_t frameType = 0, isAudio = 0;
        uint32_t timestamp = 0;
        for (;;) {
            const int length = QK_FileReadOneMediaFrame(scan.get(), Frame(), &timestamp, &frameType, &isAudio);
            if (length <= 0) return false;
            if (isAudio || !custommp4_is_key_frame(frameType)) continue;
            const std::span<const uint8_t> frame = EscapeRecorderSei(Frame(), length, m_scratch);
            if (MP4_set_video(m_mp4, width, height, frame.data(), long(frame.size())) == 0) return true;
            if (width <= 0 || height <= 0) return false;
        }
    }

    Step WriteSound(int length, int64_t time)
    {
        if (!m_audio) return Step::Skipped;  // no sound stream to hold it
        int32_t pcmLength = 0;
        const size_t capacity = size_t(QK_FilePcmCapacity(length));
        if (m_pcm.size() < capacity) m_pcm.resize(capacity);
        // A frame that does not decode adds no sound: the rest still converts.
        if (QK_FileDecodeAudioFrame(m_record, Frame(), length, m_pcm.data(), int(m_pcm.size()), &pcmLength) != 0)
            pcmLength = 0;
        if (pcmLength <= 0) return Step::Skipped;
        m_timeline->Place(m_pcm.data(), pcmLength, time, m_placed);
        return MP4_write_audio(m_mp4, m_placed.data(), long(m_placed.size())) == 0 ? Step::Sound : Step::WriteError;
    }

    Step WritePicture(int length, int64_t time, uint8_t frameType)
    {
        if (!m_video) return Step::Skipped;
        const bool key = custommp4_is_key_frame(frameType);
        const std::span<const uint8_t> frame = EscapeRecorderSei(Frame(), length, m_scratch);
        // Pictures before the first key frame cannot be shown by any player: they are left out.
        if (!key && !m_keySeen) return Step::Damaged;
        if (!H264FrameStructurePossible(frame.data(), int(frame.size()))) return Step::Damaged;
        time -= m_videoShift;
        bool late = false;
        if (m_lastTime && std::llabs(time - *m_lastTime) > kLongestPictureGapMs) {
            // Damaged time stamps, no pause of a recording: the time line moves with them, and the
            // picture follows the one before it.
            m_videoShift += time - (*m_lastTime + m_frameMs);
            time = *m_lastTime + m_frameMs;
            late = true;
        }
        if (m_lastTime && time <= *m_lastTime) {
            time = *m_lastTime + 1;  // times must grow; the picture keeps its place
            late = true;
        }
        const int64_t duration = m_lastTime ? time - *m_lastTime : m_frameMs;
        if (MP4_write_video(m_mp4, frame.data(), long(frame.size()), time, duration, key ? 1 : 0) != 0)
            return MP4_failed(m_mp4) ? Step::WriteError : Step::Damaged;
        m_keySeen = m_keySeen || key;
        m_lastTime = time;
        m_retimed = m_retimed || late;
        return Step::Picture;
    }

    QK_FileHandle* m_record;
    mp4_t* m_mp4;
    bool m_video = false;
    bool m_audio = false;
    bool m_keySeen = false;
    bool m_retimed = false;
    int64_t m_frameMs = kFallbackFrameMs;  // a picture's time when nothing follows it
    std::optional<uint32_t> m_origin;      // the time stamp of the record's first frame
    std::optional<int64_t> m_lastTime;     // the last picture's time in the file
    int64_t m_videoShift = 0;              // how far damaged time stamps moved the pictures' time line
    std::optional<SoundTimeline> m_timeline;
    std::unique_ptr<uint8_t[]> m_frame;    // the frame read, written by every read
    std::vector<uint8_t> m_pcm;            // one frame's decoded sound, grown to the largest
    std::vector<uint8_t> m_placed;         // that sound as it goes into the file
    std::vector<uint8_t> m_scratch;        // a frame as outside readers get it, when it had to change
};

// What a conversion has put into its file.
struct Tally {
    int64_t sound = 0;
    int64_t pictures = 0;
    bool damaged = false;
};

}  // namespace

ExportResult ConvertRecordToMp4(const std::string& recordPath, const std::string& mp4Path,
                                const ConversionHooks& hooks, int32_t base, targetfile::Replace replace)
{
    const ConversionSource source = OpenRecordToConvert(recordPath, base, hooks);
    if (!source.record) return ExportResult::SourceFailed;
    QK_FileHandle* h = source.record.get();
    const int64_t total = source.totalFrames;

    Mp4Target target;
    if (SameFile(recordPath, mp4Path) || !target.Create(mp4Path, replace)) return ExportResult::TargetFailed;
    Mp4Conversion conversion(h, target.get());
    bool soundDropped = false;
    if (!conversion.SetStreams(recordPath, base, soundDropped)) return ExportResult::SourceFailed;
    if (soundDropped && hooks.soundDropped) hooks.soundDropped();

    Tally tally;
    tally.damaged = QK_FileIsCutShort(h) != 0;
    using Step = Mp4Conversion::Step;
    for (int64_t n = 0; n < total; ++n) {
        if (hooks.stopRequested && hooks.stopRequested()) return ExportResult::Stopped;
        const Step step = conversion.ConvertOneFrame();
        if (step == Step::WriteError) return target.WriteFailed();
        // The index counted `total` frames: ending before that means the record is damaged. What was
        // read so far still makes a good file.
        if (step == Step::End || step == Step::ReadError) {
            tally.damaged = true;
            break;
        }
        if (step == Step::Sound) ++tally.sound;
        if (step == Step::Picture) ++tally.pictures;
        if (step == Step::Damaged) tally.damaged = true;
        if (hooks.frameDone) hooks.frameDone();
    }
    // Nothing usable written fails as a problem of the source, and so does a video stream without one
    // picture: players refuse such a file.
    if (tally.sound + tally.pictures == 0 || (QK_FileGetVideoFrameCount(h) > 0 && tally.pictures == 0)) {
        target.Discard();
        return ExportResult::SourceFailed;
    }
    return target.Finish(tally.damaged || conversion.Retimed() ? ExportResult::Partial : ExportResult::Done);
}
