#include "platform/aac_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

// The sampling rates of AAC's table (ISO/IEC 14496-3): the encoder takes no other.
constexpr std::array<int, 13> kAacRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};

// About 4 bits a sample: 32 kbit/s for the recorders' 8000 Hz mono, at most 128 kbit/s a channel.
int64_t BitRateFor(int channels, int rate) { return int64_t(std::min(rate * 4, 128000)) * channels; }

}  // namespace

struct AacEncoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    int bits = 0;
    int filled = 0;          // samples (per channel) in `frame`
    int64_t samplesIn = 0;   // samples taken, and the time of the next one
    int64_t framePts = 0;    // the time of the first sample in `frame`
    uint8_t held[4] = {};    // an incomplete sample frame kept for the next Write
    int heldBytes = 0;

    ~State()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    int SampleFrameBytes() const { return channels * bits / 8; }

    // Takes every packet the encoder has ready.
    bool Drain(const Sink& sink)
    {
        for (;;) {
            const int rc = avcodec_receive_packet(context, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            const Packet out{packet->data, packet->size, packet->pts, packet->duration};
            const bool ok = sink(out);
            av_packet_unref(packet);
            if (!ok) return false;
        }
    }

    bool SendFrame(const Sink& sink)
    {
        if (filled == 0) return true;
        frame->nb_samples = filled;
        frame->pts = framePts;
        const int rc = avcodec_send_frame(context, frame);
        filled = 0;
        if (rc < 0) return false;
        // The encoder may still hold a reference to the buffer: the next samples go into a fresh one.
        if (av_frame_make_writable(frame) < 0) return false;
        return Drain(sink);
    }

    // One sample frame (all channels) of the stored layout into the frame being filled.
    void Put(const uint8_t* s)
    {
        if (filled == 0) framePts = samplesIn;
        for (int c = 0; c < channels; ++c) {
            float v;
            if (bits == 8) {
                v = (float(s[c]) - 128.0f) / 128.0f;
            } else {
                const auto sample = int16_t(uint16_t(s[2 * c]) | uint16_t(s[2 * c + 1]) << 8);
                v = float(sample) / 32768.0f;
            }
            reinterpret_cast<float*>(frame->extended_data[c])[filled] = v;
        }
        ++filled;
        ++samplesIn;
    }
};

AacEncoder::AacEncoder() : m(std::make_unique<State>()) {}
AacEncoder::~AacEncoder() = default;

bool AacEncoder::CanEncode(int channels, int rate, int bits)
{
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return false;
    return std::find(kAacRates.begin(), kAacRates.end(), rate) != kAacRates.end();
}

bool AacEncoder::Open(int channels, int rate, int bits)
{
    if (m->context || !CanEncode(channels, rate, bits)) return false;
    // libavcodec's own encoder, by name: never an outside AAC library that may be installed.
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return false;
    AVCodecContext* c = m->context = avcodec_alloc_context3(codec);
    if (!c) return false;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = BitRateFor(channels, rate);
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, rate};
    // The configuration goes into the file's header (MP4), not in front of each packet; and no
    // library version in the stream, so the same sound gives the same bytes.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(c, codec, nullptr) < 0) return false;

    m->frame = av_frame_alloc();
    m->packet = av_packet_alloc();
    if (!m->frame || !m->packet) return false;
    m->frame->format = AV_SAMPLE_FMT_FLTP;
    m->frame->sample_rate = rate;
    m->frame->nb_samples = c->frame_size;
    if (av_channel_layout_copy(&m->frame->ch_layout, &c->ch_layout) < 0) return false;
    if (av_frame_get_buffer(m->frame, 0) < 0) return false;
    m->channels = channels;
    m->bits = bits;
    return true;
}

const uint8_t* AacEncoder::Extradata() const { return m->context ? m->context->extradata : nullptr; }
int AacEncoder::ExtradataSize() const { return m->context ? m->context->extradata_size : 0; }
const void* AacEncoder::Context() const { return m->context; }
int64_t AacEncoder::SamplesIn() const { return m->samplesIn; }

bool AacEncoder::Write(const uint8_t* pcm, int64_t bytes, const Sink& sink)
{
    if (!m->frame || bytes < 0 || (bytes > 0 && !pcm)) return false;
    const int step = m->SampleFrameBytes();
    const int frameSize = m->context->frame_size;
    // Complete a sample frame begun by the previous call.
    while (m->heldBytes > 0 && bytes > 0) {
        m->held[m->heldBytes++] = *pcm++;
        --bytes;
        if (m->heldBytes == step) {
            m->heldBytes = 0;
            m->Put(m->held);
            if (m->filled == frameSize && !m->SendFrame(sink)) return false;
        }
    }
    for (; bytes >= step; bytes -= step, pcm += step) {
        m->Put(pcm);
        if (m->filled == frameSize && !m->SendFrame(sink)) return false;
    }
    std::memcpy(m->held + m->heldBytes, pcm, size_t(bytes));
    m->heldBytes += int(bytes);
    return true;
}

bool AacEncoder::Finish(const Sink& sink)
{
    if (!m->frame) return false;
    m->heldBytes = 0;  // less than one sample: nothing to play
    if (!m->SendFrame(sink)) return false;
    if (avcodec_send_frame(m->context, nullptr) < 0) return false;
    return m->Drain(sink);
}
