// Keeps a record's sound in step with its pictures when the sound is written as one continuous stream
// (an MP4 file: the pictures keep their own time stamps, the sound plays sample after sample). Each
// decoded audio frame comes with its time stamp; the sound written so far has its own length. No
// widgets, no files: PCM in, PCM out.
//
// - The first frame starts at its time: silence before it.
// - A frame more than kGapMs after the end of the sound so far follows a gap in the recording: silence
//   fills it, so that later sound is not early.
// - A frame more than kGapMs before the end (overlapping sound already written) loses what overlaps.
// - Time stamps come from the medium: a jump of more than kLongestGapMs either way is no gap a recorder
//   leaves but damage. The time line then moves with the frame (at most kLongestGapMs of silence), so
//   that no frame ever adds more than that much silence or drops more than itself.
// - Between those, the sound drifts slowly (a voice frame of 321 samples stands for 40 ms at 8000 Hz,
//   40.125 ms of sound): past kDriftMs each frame gives up, or repeats, at most 1/64 of its samples,
//   spread over it, until it is back in step. Too little to hear.
#pragma once

#include <cstdint>
#include <vector>

class SoundTimeline {
public:
    static constexpr int kGapMs = 200;
    static constexpr int kDriftMs = 20;
    static constexpr int kLongestGapMs = 60000;

    // `rate` samples per second; `bytesPerSample` 1 (unsigned 8-bit, silence 0x80) or 2 (signed 16-bit,
    // silence 0). One channel.
    SoundTimeline(int rate, int bytesPerSample);

    // The PCM of one frame whose time stamp is `timeMs` (from the file's time 0), as it is to be
    // appended to the sound: into `out` (replaced). A last piece shorter than one sample is left out.
    void Place(const uint8_t* pcm, int bytes, int64_t timeMs, std::vector<uint8_t>& out);

    // Samples placed so far: the sound's length.
    int64_t Samples() const { return m_samples; }

private:
    void AppendSilence(int64_t samples, std::vector<uint8_t>& out) const;

    int m_rate;
    int m_bytes;
    int64_t m_samples = 0;
    int64_t m_shift = 0;  // samples by which the time line moved past damaged time stamps
};
