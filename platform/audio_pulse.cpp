// PulseAudio through its simple API: one playback stream per Open, blocking writes. The server's
// buffer is kept short (about 100 ms) so that a write blocks for about one chunk and a stop is quick.
#include "platform/audio_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>

namespace {

constexpr const char* kAppName = "kalvoplayer";

pa_simple* OpenStream(const AudioFormat& format)
{
    pa_sample_spec sample{};
    sample.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sample.rate = uint32_t(format.sampleRate);
    sample.channels = uint8_t(format.channels);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(format.BytesPerSecond() / 10);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    return pa_simple_new(nullptr, kAppName, PA_STREAM_PLAYBACK, nullptr, "playback", &sample, nullptr, &attr, &error);
}

class PulseAudioOutput : public AudioOutput {
public:
    ~PulseAudioOutput() override { Close(); }
    const char* Name() const override { return "pulse"; }

    bool Open(const AudioFormat& format) override
    {
        Close();
        if (!format.Playable()) return false;
        m_stream = OpenStream(format);
        return m_stream != nullptr;
    }

    bool Write(const uint8_t* data, size_t size) override
    {
        if (!m_stream) return false;
        int error = 0;
        return pa_simple_write(m_stream, data, size, &error) == 0;
    }

    // A write blocks for one short chunk at most; the caller checks its stop flag between chunks.
    void Interrupt() override {}

    void Close() override
    {
        if (!m_stream) return;
        int error = 0;
        pa_simple_flush(m_stream, &error);
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }

private:
    pa_simple* m_stream = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> CreatePulseAudioOutput()
{
    // Ask the server once; no answer means no PulseAudio here.
    pa_simple* probe = OpenStream(AudioFormat{});
    if (!probe) return nullptr;
    pa_simple_free(probe);
    return std::make_unique<PulseAudioOutput>();
}
