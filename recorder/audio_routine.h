// The audio routine of a play window as small steps over one explicit context: open the record, set up
// the output, apply a pending seek, read a frame, decode, output, pace, wait while paused or held,
// close. AudioPlayThread (file play) runs them in its loop; time play runs the same steps with its own
// rules for who is heard.
#pragma once

#include "recorder/play_clock.h"
#include "recorder/play_pacing.h"
#include "recorder/play_window_state.h"

#include <cstdint>
#include <memory>
#include <vector>

struct QK_FileHandle;

class AudioRoutine {
public:
    AudioRoutine(std::shared_ptr<PlayWindowState> window, uint32_t generation);
    ~AudioRoutine();  // closes the record when still open
    AudioRoutine(const AudioRoutine&) = delete;
    AudioRoutine& operator=(const AudioRoutine&) = delete;

    // A stop was asked for, or a newer start took the window over.
    bool Stopped() const;

    // Opens the record; false when it does not open or has no audio.
    bool Open(const RecordItem& item);
    // Builds the window's output once (reused by later routines), sets its format, starts it and makes
    // a new equalizer for the sample rate.
    void StartOutput();
    // Carries out the window's pending audio seek, if any; true when one was carried out.
    bool ApplyPendingSeek();
    // Reads the next frame; false at the end or on a failed read.
    bool ReadFrame();
    // Decodes it; false when it does not decode.
    bool Decode();
    // Writes the sound when `audible` (normal speed), through the equalizer when it is on, at the page's
    // volume; otherwise mutes the output and writes nothing.
    void Output(bool audible);
    // Sleeps until 8 ms before the next frame is due at speed e.
    void Pace(int e);
    // While paused or held, and after the one frame of a step, keeps the output muted and polls every
    // 40 ms. A step is ended by the video routine alone, once it has shown its picture.
    void WaitWhilePausedOrHeld();
    // Stops the output and closes the reader. At the end of the record's sound (no stop asked for) the
    // output first plays what it still holds, so that the record's last sound is heard.
    void Close();

    bool AtEnd() const { return int64_t(m_ts) >= int64_t(m_duration); }

private:
    std::shared_ptr<PlayWindowState> m_window;  // shared: this routine may outlive its stop and the window
    uint32_t m_generation;
    PlayClock& m_clock;

    QK_FileHandle* m_file = nullptr;
    int32_t m_duration = 0;
    uint32_t m_end = 0;
    int m_bits = 0;
    int m_rate = 0;

    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_pcm;
    std::vector<uint8_t> m_equalized;
    int m_frameBytes = 0;
    int32_t m_pcmBytes = 0;
    uint32_t m_ts = 0;
    uint32_t m_frameDuration = 0;
    uint32_t m_t0 = 0;
    uint32_t m_nStepPlayed = 0;  // the step whose one frame was played
};
