/*
 * Encodes an H.264 stream, then lays its frames and generated audio frames into the segments of a
 * record builder. Make fills in the picture and sound properties first, then walks the video
 * frames and, ahead of each one, adds the audio that is due earlier, made by AudioFrame. One voice
 * encoder lives through the whole walk, so voice frames are encoded in playing order. The totals
 * and key flags gathered on the way are returned beside the builder as the expected values.
 */
#include "tests/support/converter_fixture.h"

#include "tests/support/h264_stream.h"
#include "tests/support/voice_encoder.h"

#include <cmath>

namespace converter_fixture {

namespace {

constexpr int kAdpbFrameBytes = 168;  // 321 samples

std::vector<uint8_t> AudioFrame(const Spec& spec, VoiceEncoder& voice, int n)
{
    switch (spec.audio) {
    case Audio::Adpb: {
        const int samples = VoiceSamplesForFrameBytes(kAdpbFrameBytes);
        std::vector<int16_t> pcm(static_cast<size_t>(samples));
        // The phase runs on from frame to frame: frame n starts at sample n * samples, so the sine
        // has no jump at a frame border.
        for (int i = 0; i < samples; ++i)
            pcm[size_t(i)] = int16_t(8000 * std::sin((n * samples + i) * 0.05));
        return voice.EncodeFrame(pcm.data(), samples);
    }
    case Audio::Raw8:
    case Audio::Raw16: return fixture::Payload(spec.rawBlockBytes, uint32_t(1000 + n));
    case Audio::None: break;
    }
    return {};
}

}  // namespace

Made Make(const Spec& spec)
{
    Made made;
    H264StreamOptions o;
    o.width = spec.width;
    o.height = spec.height;
    o.frames = spec.distinctFrames > 0 ? spec.distinctFrames : spec.videoFrames;
    o.gop = spec.gop;
    o.preset = "ultrafast";
    o.paint = spec.paint;
    const std::vector<H264Frame> video = MakeH264Stream(o);
    // A stream of the wrong length counts as a failure too. Nothing has been put into the builder
    // yet, so the caller gets it empty.
    if (int(video.size()) != o.frames) return made;

    fixture::RecordBuilder& b = made.builder;
    b.video_props.width = uint16_t(spec.width);
    b.video_props.height = uint16_t(spec.height);
    b.audio_props.sample_rate = uint32_t(spec.sampleRate);
    switch (spec.audio) {
    case Audio::None: break;
    case Audio::Raw8:
    case Audio::Raw16:
        b.audio_props.fourcc = custommp4_get_u32("GRAW");
        b.audio_props.bits_per_sample = spec.audio == Audio::Raw8 ? 8 : 16;
        b.audio_props.block_size = spec.rawBlockBytes;
        break;
    case Audio::Adpb:
        b.audio_props.fourcc = custommp4_get_u32("ADPB");
        b.audio_props.bits_per_sample = 16;
        b.audio_props.block_size = kAdpbFrameBytes;
        break;
    }
    b.file_props.has_audio = spec.audio != Audio::None;
    const uint32_t audioCapacity = spec.audio == Audio::None ? 0 : kSegmentAudioCapacity;
    fixture::SegmentSpec* seg = &b.AddSegment(kSegmentVideoCapacity, audioCapacity);

    VoiceEncoder voice;
    int a = 0;
    for (int v = 0; v < spec.videoFrames; ++v) {
        if (spec.videoFramesPerSegment > 0 && v > 0 && v % spec.videoFramesPerSegment == 0)
            seg = &b.AddSegment(kSegmentVideoCapacity, audioCapacity);
        // With steps of 40 and 30 ms, video 0 comes first, audio 0 and 30 go before video 40, and
        // audio 60 before video 80. No audio follows the last video frame. The audio step must be
        // above zero, or the loop below would not end.
        const uint32_t t = uint32_t(v) * spec.videoStepMs;
        // Audio frames up to this video frame's time stamp come first (equal stamps: video first).
        while (spec.audio != Audio::None && uint32_t(a) * spec.audioStepMs < t) {
            std::vector<uint8_t> frame = AudioFrame(spec, voice, a);
            made.decodedAudioBytes += spec.audio == Audio::Adpb ? VoiceSamplesForFrameBytes(kAdpbFrameBytes) * 2
                                                                 : int64_t(frame.size());
            seg->Audio(uint32_t(a) * spec.audioStepMs, std::move(frame));
            ++a;
        }
        // Distinct frames repeat in turn: with 20 of them, video frame 20 takes picture 0 again.
        const H264Frame& encoded = video[size_t(v) % video.size()];
        made.encoderKeys.push_back(encoded.key);
        const uint8_t type = size_t(v) < spec.frameTypes.size() ? spec.frameTypes[size_t(v)] : (encoded.key ? 3 : 0);
        // A copy, because the same encoded frame may be used again and must not keep the additions
        // made below.
        std::vector<uint8_t> data = encoded.data;
        if (spec.sideData && !encoded.key) {
            const std::vector<uint8_t> unit = spec.sideData(v);
            data.insert(data.begin(), unit.begin(), unit.end());
        }
        // The unit needs at least 6 bytes: five of head and the stop byte. A frame of 100 bytes
        // with a minimum of 106 gets no 0xFF bytes at all and ends at exactly 106; the resize can
        // therefore never cut the frame.
        if (data.size() + 6 <= spec.minVideoBytes) {
            // Filler data unit: start code, type 12, 0xFF bytes, stop bit.
            const uint8_t head[] = {0, 0, 0, 1, 12};
            data.insert(data.end(), head, head + 5);
            data.resize(spec.minVideoBytes - 1, 0xFF);
            data.push_back(0x80);
        }
        seg->Video(t, type, std::move(data));
    }
    made.videoFrames = spec.videoFrames;
    made.audioFrames = a;
    return made;
}

}  // namespace converter_fixture
