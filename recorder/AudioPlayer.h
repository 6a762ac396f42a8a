// Audio output of one play window. The audio play routine hands it decoded PCM, one frame per Write;
// it keeps 30 buffers of 16384 bytes between the routine and the device, so a routine that writes faster
// than the device plays is held back. Volume is in steps of 1 dB (0..100, 100 = full); the level in
// hundredths of a decibel is (volume - 100) x 100, and -10000 (silence) while muted.
#pragma once

#include "platform/audio_output.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioPlayer {
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    static constexpr int kBufferCount = 30;
    static constexpr int kBufferSize = 16384;
    static constexpr int kSilentLevel = -10000;
    // HRESULT-style result codes: 0 success, 1 a refusal, negative values failures.
    static constexpr int kOk = 0;
    static constexpr int kNoGraph = 1;                   // Stop without a graph; refusals of SetFormat, SetVolume
    static constexpr int kFail = int(0x80004005u);       // E_FAIL
    static constexpr int kPointer = int(0x80004003u);    // E_POINTER

    // The default factory picks PulseAudio when a server answers, else the null backend.
    AudioPlayer();
    explicit AudioPlayer(OutputFactory factory);
    virtual ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Builds the output (once per window, on the first audio routine's thread).
    void CreateGraph();
    // Disconnects: queued audio is dropped and a Write waiting for a buffer returns kFail. Any thread.
    // kNoGraph without an output, else kOk.
    int Stop();
    // 0 when taken, 1 when refused (no output, or started: change the format between Stop and Start).
    int SetFormat(int bitsPerSample, int sampleRate);
    // Connects the output with the format and runs; kFail when there is no output or it cannot play it.
    int Start();
    // kOk and nothing done without an output or when the flag equals the muted state.
    int Mute(int flag);
    // 1 (refused, nothing stored) outside 0..100. While muted the new volume is kept for the unmute and
    // the output stays silent.
    int SetVolume(int volume);
    // Queues the first min(length, 16384) bytes, waiting while all 30 buffers are in use. kFail when
    // not started (or stopped while waiting), kPointer for a null buffer or a negative length.
    int Write(const void* pcm, int length);
    // Stops and drops the output. Also run by the destructor.
    void ReleaseGraph();
    // Waits until the device has taken every queued buffer (true), or until `giveUp` says so, asked
    // every 40 ms (false). True at once when not started.
    bool WaitUntilPlayed(const std::function<bool()>& giveUp);

    // For the pages and tests.
    int Level() const { return m_level.load(); }
    bool IsMuted() const { return m_muted.load(); }
    int Volume() const { return m_volume.load(); }
    bool HasGraph() const;
    bool IsStarted() const;
    const char* OutputName() const;

private:
    void DeliveryLoop();
    static void ApplyLevel(uint8_t* data, size_t size, int bitsPerSample, int level);
    static int LevelOf(int volume) { return (volume - 100) * 100; }

    OutputFactory m_factory;
    std::mutex m_control;          // serialises CreateGraph, Stop, Start, SetFormat and ReleaseGraph
    mutable std::mutex m_mutex;    // guards the fields below; Write and the delivery thread take it
    std::condition_variable m_changed;
    std::unique_ptr<AudioOutput> m_output;  // the "graph"; null before CreateGraph
    AudioFormat m_format;                   // 16 bits, 8000 samples/s until SetFormat
    std::atomic<bool> m_started{false};     // connected and running (changed under m_mutex)
    uint64_t m_session = 0;                 // counts starts, so a Write waiting across Stop/Start fails
    std::vector<std::vector<uint8_t>> m_buffers;  // the 30 buffers
    std::vector<int> m_free;                      // indexes of free buffers
    std::deque<std::pair<int, size_t>> m_ready;   // queued buffers and their byte counts
    std::thread m_delivery;

    std::atomic<uint32_t> m_muted{0};
    std::atomic<uint8_t> m_volume{100};
    std::atomic<int> m_level{0};
};
