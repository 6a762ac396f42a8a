// Sound into AAC-LC with libavcodec's own AAC encoder: PCM samples in (8-bit unsigned or 16-bit
// little-endian, interleaved), packets out with their time in samples. Used by the MP4 writer; nothing
// here knows the file the packets go into.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class AacEncoder {
public:
    // One encoded packet: its bytes, its time and length in samples (time may be negative: the
    // encoder's priming samples come first and are cut by the file's edit list).
    struct Packet {
        const uint8_t* data = nullptr;
        int size = 0;
        int64_t pts = 0;
        int64_t duration = 0;
    };
    // Takes each packet as it comes out; false stops the encoding (the write failed).
    using Sink = std::function<bool(const Packet&)>;

    AacEncoder();
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // True when AAC can carry sound of this shape: 1 or 2 channels, 8 or 16 bits, and a sampling rate
    // that AAC defines (7350 to 96000 Hz, the thirteen rates of its table).
    static bool CanEncode(int channels, int rate, int bits);

    // Opens the encoder; false when the shape cannot be encoded or the encoder does not open.
    bool Open(int channels, int rate, int bits);

    // The AudioSpecificConfig the file's header carries (valid after Open).
    const uint8_t* Extradata() const;
    int ExtradataSize() const;
    // The encoder's description for the file's stream (an AVCodecContext*, for the MP4 writer only).
    const void* Context() const;

    // Adds PCM bytes as the sound continues; a last piece shorter than one sample frame (all channels)
    // is held for the next call. Whole encoder frames go out through `sink`. False when the encoder or
    // the sink failed.
    bool Write(const uint8_t* pcm, int64_t bytes, const Sink& sink);
    // Encodes what is held and drains the encoder. False when the encoder or the sink failed.
    bool Finish(const Sink& sink);

    // Samples (per channel) taken so far.
    int64_t SamplesIn() const;

private:
    struct State;
    std::unique_ptr<State> m;
};
