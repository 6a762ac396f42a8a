/*
 * Carries one record's sound from the file reader to the window's audio player, one frame at a
 * time. Open comes first; ReadFrame then leaves the coded frame and its start tick in members,
 * Decode turns it into m_pcm, Output sends that to the player, and Pace sleeps for what is left of
 * the frame's time. Calls on the open reader are made under the window's m_csAudio, because the
 * handle is also published in the window. The generation number tells this routine when a newer
 * start owns the window, and it then leaves the window's shared fields alone when closing.
 */
#include "recorder/audio_routine.h"

#include "recorder/engine_settings.h"
#include "recorder/equalizer.h"
#include "recorder/qk_file.h"

#include <algorithm>

AudioRoutine::AudioRoutine(std::shared_ptr<PlayWindowState> window, uint32_t generation)
    : m_window(std::move(window)), m_generation(generation), m_clock(CurrentPlayClock())
{
}

AudioRoutine::~AudioRoutine()
{
    if (m_file) Close();
}

bool AudioRoutine::Stopped() const
{
    // The generation test still ends this routine if the stop flag has been cleared again for a
    // newer start.
    return m_window->m_bStopAudio.load() || m_window->m_nStartGeneration.load() != m_generation;
}

bool AudioRoutine::Open(const RecordItem& item)
{
    {
        std::lock_guard<std::mutex> lock(m_window->m_csAudio);
        m_file = QK_FileOpen(item.filename.c_str(), int32_t(item.row.offset), QK_FILE_MODE_READ);
        if (m_file && !QK_FileHasAudio(m_file)) {
            QK_FileClose(m_file);
            m_file = nullptr;
        }
        m_window->m_pAudioFile = m_file;
        if (!m_file) return false;
        m_duration = QK_FileGetDuration(m_file);
        m_end = QK_FileGetEndTime(m_file);
        m_bits = QK_FileGetAudioBits(m_file);
        m_rate = int(QK_FileGetAudioSampleRate(m_file));
    }
    m_window->SetAudioOpen(true);
    m_window->SetDuration(uint32_t(m_duration));
    m_frame.resize(QK_FILE_FRAME_BUFFER_SIZE);
    return true;
}

void AudioRoutine::StartOutput()
{
    PlayWindowState& w = *m_window;
    if (!w.m_bAudioReady) {
        w.m_audio.CreateGraph();  // once per window, reused by later routines
        w.m_bAudioReady = 1;
    }
    // SetFormat refuses a running player, so the stop has to come first; it also drops sound that
    // is still queued. If Start fails, Write returns an error and Output gives up on each frame
    // without ending the routine.
    w.m_audio.Stop();
    w.m_audio.SetFormat(m_bits, m_rate);
    w.m_audio.Start();
    FreeEqualizer(w.m_pEqualizer);
    // Made anew for each record because it depends on the sample rate; the gains must then be set
    // again.
    w.m_pEqualizer = CreateEqualizer(m_rate);
    SetEqualizerGains(w.m_pEqualizer);
}

bool AudioRoutine::ApplyPendingSeek()
{
    uint32_t target = 0;
    // A seek does not touch m_ts, so AtEnd judges the old position until the next ReadFrame.
    if (!m_window->TakeSeek(SEEK_AUDIO, m_end, &target)) return false;
    std::lock_guard<std::mutex> lock(m_window->m_csAudio);
    QK_FileSeekToTime(m_file, target);
    return true;
}

bool AudioRoutine::ReadFrame()
{
    {
        std::lock_guard<std::mutex> lock(m_window->m_csAudio);
        m_frameBytes = QK_FileReadAudioFrame(m_file, m_frame.data(), &m_ts, &m_frameDuration);
    }
    if (m_frameBytes <= 0) return false;
    // Taken after the read, so Pace counts decoding and any wait for a free buffer, but not the
    // file access.
    m_t0 = m_clock.TickMs();
    return true;
}

bool AudioRoutine::Decode()
{
    // PCM buffers follow the frame size: no block is too large for them.
    const size_t capacity = size_t(QK_FilePcmCapacity(m_frameBytes));
    // Only ever grows, so its size can exceed the current frame; m_pcmBytes tells how much is
    // valid.
    if (m_pcm.size() < capacity) m_pcm.resize(capacity);
    m_pcmBytes = 0;
    int decoded = -1;
    {
        std::lock_guard<std::mutex> lock(m_window->m_csAudio);
        decoded = QK_FileDecodeAudioFrame(m_file, m_frame.data(), m_frameBytes, m_pcm.data(), int(m_pcm.size()),
                                          &m_pcmBytes);
    }
    // Output converts the byte count to size_t and reads that far, so negative or oversized counts
    // are rejected here.
    return decoded == 0 && m_pcmBytes >= 0 && size_t(m_pcmBytes) <= m_pcm.size();
}

void AudioRoutine::Output(bool audible)
{
    PlayWindowState& w = *m_window;
    if (!audible) {
        w.m_audio.Mute(1);
        return;
    }
    w.m_audio.Mute(0);
    const int volume = GetPlaybackVolume();
    // The last volume is kept in the window, like the player, so a later routine does not set it
    // again. A change made while inaudible is picked up by the next audible frame.
    if (volume != w.m_nLastVolume) {
        w.m_nLastVolume = volume;
        w.m_audio.SetVolume(AudioVolumeFor(volume));
    }
    const uint8_t* out = m_pcm.data();
    size_t outBytes = size_t(m_pcmBytes);
    if (g_nEqTurnOn.load() == 1) {
        if (m_equalized.size() < m_pcm.size()) m_equalized.resize(m_pcm.size());
        if (m_bits == 8) {
            EqualizePcm8(w.m_pEqualizer, m_equalized.data(), m_pcm.data(), m_pcmBytes, 1);
        } else if (m_bits == 16) {
            // Whole samples only: 321 bytes give 160 samples and 320 bytes.
            outBytes = size_t(m_pcmBytes / 2) * 2;
            EqualizePcm16(w.m_pEqualizer, reinterpret_cast<int16_t*>(m_equalized.data()),
                          reinterpret_cast<const int16_t*>(m_pcm.data()), m_pcmBytes / 2, 1);
        } else {
            outBytes = 0;  // other sample widths are not played through the equalizer
        }
        out = m_equalized.data();
    }
    for (size_t done = 0; done < outBytes && !Stopped();) {
        // Write takes at most one buffer and ignores the rest, so a block of 40000 bytes goes out
        // as 16384, 16384 and 7232.
        const size_t chunk = std::min<size_t>(outBytes - done, AudioPlayer::kBufferSize);
        if (w.m_audio.Write(out + done, int(chunk)) != AudioPlayer::kOk) break;
        done += chunk;
    }
}

void AudioRoutine::Pace(int e)
{
    const uint32_t elapsed = m_clock.TickMs() - m_t0;
    SleepUnlessStopped(m_clock, AudioSleepMs(m_frameDuration, elapsed, e), [this] { return Stopped(); });
}

void AudioRoutine::WaitWhilePausedOrHeld()
{
    // The sound plays the one frame of a step and then waits as if paused. It must not turn the step
    // into a pause itself: done before the video routine saw the step, no picture would be shown.
    for (;;) {
        uint32_t steps = 0;
        const int state = m_window->PlayStateNow(&steps);
        // A new step has a number different from m_nStepPlayed, so the call returns and lets one
        // frame through. With step 3 recorded, the next call waits until the number or the state
        // changes.
        const bool stepPlayed = state == PLAY_STEP && steps == m_nStepPlayed;
        if (Stopped() || !(state == PLAY_PAUSE || stepPlayed || m_window->AudioHeldNow())) {
            if (state == PLAY_STEP) m_nStepPlayed = steps;
            return;
        }
        m_window->m_audio.Mute(1);
        m_clock.SleepMs(kSleepSliceMs);
    }
}

void AudioRoutine::Close()
{
    // The callback reads only atomics of the window, which matters because the player calls it
    // with its own lock held.
    if (!Stopped()) m_window->m_audio.WaitUntilPlayed([this] { return Stopped(); });
    m_window->m_audio.Stop();
    const bool current = m_window->m_nStartGeneration.load() == m_generation;
    {
        std::lock_guard<std::mutex> lock(m_window->m_csAudio);
        QK_FileClose(m_file);
        // A newer routine may already have stored its own handle here, and clearing that would
        // hide its open file.
        if (current) m_window->m_pAudioFile = nullptr;
    }
    // Keeps the destructor from closing the record a second time.
    m_file = nullptr;
    if (current) m_window->SetAudioOpen(false);
}
