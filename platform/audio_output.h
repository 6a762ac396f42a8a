// Audio outputs: one small interface, one file per backend. PulseAudio plays through the sound server;
// the null backend consumes samples at the real rate like an ideal device, so the code above behaves as
// with hardware; the recording backend keeps what was written, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Interleaved PCM: 8-bit unsigned or 16-bit signed little-endian.
struct AudioFormat {
    int bitsPerSample = 16;
    int sampleRate = 8000;
    int channels = 1;

    int BlockAlign() const { return channels * (bitsPerSample / 8); }
    int BytesPerSecond() const { return sampleRate * BlockAlign(); }
    bool Playable() const
    {
        return (bitsPerSample == 8 || bitsPerSample == 16) && sampleRate > 0 && sampleRate <= 192000 &&
               channels >= 1 && channels <= 8;
    }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual const char* Name() const = 0;
    // Prepares the device for `format`; false when it cannot play it.
    virtual bool Open(const AudioFormat& format) = 0;
    // Plays `size` bytes, blocking while the device's buffer is full, as a device does. Callers write
    // short chunks (tens of milliseconds) so that a stop is seen quickly. False on a device error.
    virtual bool Write(const uint8_t* data, size_t size) = 0;
    // Wakes a Write that waits; safe from any thread. Writes return at once until the next Open.
    virtual void Interrupt() = 0;
    // Drops what is still queued and closes the device.
    virtual void Close() = 0;
};

// PulseAudio's simple API with blocking writes; null when no server answers.
std::unique_ptr<AudioOutput> CreatePulseAudioOutput();
// Consumes samples at the real rate and plays nothing.
std::unique_ptr<AudioOutput> CreateNullAudioOutput();
// PulseAudio when a server answers, else the null backend.
std::unique_ptr<AudioOutput> CreateDefaultAudioOutput();
