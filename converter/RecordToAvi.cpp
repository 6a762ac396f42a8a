#include "converter/RecordToAvi.h"

#include "platform/avilib.h"
#include "recorder/custommp4_layout.h"
#include "recorder/qk_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double kFallbackFrameRate = 25.0;

struct RecordCloser {
    void operator()(QK_FileHandle* h) const { QK_FileClose(h); }
};

// Removes what a failed conversion left, but never a device or anything else that is no plain file.
void RemovePartial(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

// True when both paths name one existing file: writing the AVI would destroy the record.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The AVI file being written; removed unless it was finished.
class AviTarget {
public:
    explicit AviTarget(const std::string& path) : m_path(path), m_avi(AVI_open_output_file(path.c_str())) {}
    ~AviTarget() { Discard(); }
    avi_t* get() const { return m_avi; }
    bool Finish()
    {
        avi_t* avi = m_avi;
        m_avi = nullptr;
        if (AVI_close(avi) == 0) return true;
        RemovePartial(m_path);
        return false;
    }
    void Discard()
    {
        if (!m_avi) return;
        AVI_close(m_avi);
        m_avi = nullptr;
        RemovePartial(m_path);
    }

private:
    std::string m_path;
    avi_t* m_avi;
};

}  // namespace

double AviFrameRate(uint32_t videoFrames, int32_t durationMs)
{
    if (videoFrames == 0 || durationMs <= 0) return kFallbackFrameRate;
    return videoFrames * 1000.0 / durationMs;
}

ConversionResult ConvertRecordToAvi(const std::string& recordPath, const std::string& aviPath,
                                    const ConversionHooks& hooks)
{
    std::unique_ptr<QK_FileHandle, RecordCloser> record(QK_FileOpen(recordPath.c_str(), 0, QK_FILE_MODE_READ));
    if (!record) return ConversionResult::SourceFailed;
    QK_FileHandle* h = record.get();

    const int width = QK_FileGetWidth(h);
    const int height = QK_FileGetHeight(h);
    const uint32_t videoFrames = QK_FileGetVideoFrameCount(h);
    const uint32_t audioFrames = QK_FileGetAudioFrameCount(h);
    const double fps = AviFrameRate(videoFrames, QK_FileGetDuration(h));
    // Counts come from the file: keep the total within an int for the progress bar.
    const uint64_t total64 = uint64_t(videoFrames) + audioFrames;
    const int total = total64 > 0x7fffffff ? 0x7fffffff : int(total64);
    if (hooks.started) hooks.started(total);

    if (SameFile(recordPath, aviPath)) return ConversionResult::TargetFailed;
    AviTarget target(aviPath);
    if (!target.get()) return ConversionResult::TargetFailed;
    avi_t* avi = target.get();
    if (AVI_set_video(avi, width, height, fps, "H264") != 0) return ConversionResult::WriteFailed;
    const int audioSet = QK_FileHasAudio(h)
        ? AVI_set_audio(avi, 1, long(QK_FileGetAudioSampleRate(h)), QK_FileGetAudioBits(h), 1, 0)
        : AVI_set_audio(avi, 0, 0, 0, 0, 0);
    if (audioSet != 0) return ConversionResult::WriteFailed;

    // The frame buffer holds the longest frame the reader hands out, and so does the PCM buffer:
    // a raw frame decodes to its own length, a voice-codec frame to far less.
    std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE, 0);
    std::vector<uint8_t> pcm(QK_FILE_FRAME_BUFFER_SIZE, 0);
    for (int n = 0; n < total; ++n) {
        if (hooks.stopRequested && hooks.stopRequested()) return ConversionResult::Stopped;
        uint32_t timestamp = 0;
        uint8_t frameType = 0, isAudio = 0;
        const int length = QK_FileReadOneMediaFrame(h, frame.data(), &timestamp, &frameType, &isAudio);
        // The index counted `total` frames: ending before that means the record is damaged.
        if (length <= 0) return ConversionResult::ReadFailed;
        if (isAudio) {
            int32_t pcmLength = 0;
            // A frame that does not decode adds no sound (and no error): the rest still converts.
            if (QK_FileDecodeAudioFrame(h, frame.data(), length, pcm.data(), int(pcm.size()), &pcmLength) != 0)
                pcmLength = 0;
            if (AVI_write_audio(avi, reinterpret_cast<const char*>(pcm.data()), pcmLength) != 0)
                return ConversionResult::WriteFailed;
        } else {
            const int key = custommp4_is_key_frame(frameType) ? 1 : 0;
            if (AVI_write_frame(avi, reinterpret_cast<const char*>(frame.data()), length, key) != 0)
                return ConversionResult::WriteFailed;
        }
        if (hooks.frameDone) hooks.frameDone();
    }
    return target.Finish() ? ConversionResult::Succeeded : ConversionResult::WriteFailed;
}
