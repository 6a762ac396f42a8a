// The record reader: open, header values, the sequential read, the reads by running number, the seeks
// and the key-frame index, on a record file made of the input. The first input byte picks the seek
// targets; the rest is the file.
#include "fuzz/fuzz_support.h"
#include "recorder/key_frame_index.h"
#include "recorder/qk_file.h"

#include <vector>

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::string path = fuzzsupport::WriteScratchFile("record.kvz", data + 1, size - 1);
    static std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);

    QK_FileHandle* h = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_READ);
    if (!h) return 0;
    const uint32_t videoFrames = QK_FileGetVideoFrameCount(h);
    const uint32_t audioFrames = QK_FileGetAudioFrameCount(h);
    const int32_t duration = QK_FileGetDuration(h);
    QK_FileGetEndTime(h);
    QK_FileHasAudio(h);

    // A frame that is refused leaves the cursor where it was: the loop is bounded, not the reader. A few
    // refusals in a row end it (the later ones only repeat the first).
    uint32_t frames = 0;
    for (int step = 0, refusals = 0; step < 4096 && refusals < 3; ++step) {
        uint32_t timestamp = 0;
        uint8_t type = 0, isAudio = 0;
        const int n = QK_FileReadOneMediaFrame(h, buffer.data(), &timestamp, &type, &isAudio);
        Check(n <= QK_FILE_FRAME_BUFFER_SIZE, "a frame fits the buffer");
        if (n == 0) break;
        refusals = n < 0 ? refusals + 1 : 0;
        if (n > 0) ++frames;
    }
    Check(frames <= videoFrames + audioFrames, "no more frames than the header counts");

    QK_FileSeekToTimeStamp(h, duration > 0 ? uint32_t(duration) * choice / 255 : choice);
    for (int i = 0; i < 64; ++i) {
        uint32_t timestamp = 0, gap = 0;
        uint8_t type = 0;
        const int v = QK_FileReadVideoFrame(h, buffer.data(), &timestamp, &gap, &type);
        const int a = QK_FileReadAudioFrame(h, buffer.data(), &timestamp, &gap);
        Check(v <= QK_FILE_FRAME_BUFFER_SIZE && a <= QK_FILE_FRAME_BUFFER_SIZE, "a frame fits the buffer");
        if (v <= 0 && a <= 0) break;
    }
    QK_FileSeekToTime(h, QK_FileGetStartTime(h) + choice % 16);
    QK_FileReadFailed(h);
    QK_FileClose(h);

    KeyFrameIndex index;
    if (ReadKeyFrameIndex(path.c_str(), 0, &index) > 0) FindKeyFrameIndex(choice * 100u, &index);
    return 0;
}
