// PulseAudio through its simple API: one playback stream per Open, blocking writes. The server's
// buffer is kept short (about 100 ms). A write into a full buffer would block inside the library where
// nothing can wake it, so Write hands over small pieces, each only once the server has room for it,
// and waits for that room in short slices that look at Interrupt.
#include "platform/audio_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr const char* kAppName = "kalvoplayer";
// What the server keeps queued, and the piece written at a time.
constexpr int kBufferMs = 100;
constexpr int kPieceMs = 20;
// Longest wait for room before a piece is written anyway (the server always drains, so that write
// returns within one piece's time).
constexpr auto kMaxRoomWait = std::chrono::milliseconds(kBufferMs * 3);
constexpr auto kRoomPoll = std::chrono::milliseconds(5);

pa_simple* OpenStream(const AudioFormat& format)
{
    pa_sample_spec sample{};
    sample.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sample.rate = uint32_t(format.sampleRate);
    sample.channels = uint8_t(format.channels);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(format.BytesPerSecond() * kBufferMs / 1000);
    // Playing starts at half the buffer, so a writer that waits for room never waits on a stream that
    // has not started.
    attr.prebuf = attr.tlength / 2;
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    return pa_simple_new(nullptr, kAppName, PA_STREAM_PLAYBACK, nullptr, "playback", &sample, nullptr, &attr, &error);
}

// Whether a sound server answers; asked once per process, not once per window.
bool ServerAnswers()
{
    static const bool answers = [] {
        pa_simple* probe = OpenStream(AudioFormat{});
        if (!probe) return false;
        pa_simple_free(probe);
        return true;
    }();
    return answers;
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
        m_bytesPerMs = std::max(1, format.BytesPerSecond() / 1000);
        m_blockAlign = std::max(1, format.BlockAlign());
        m_interrupted = false;
        return m_stream != nullptr;
    }

    bool Write(const uint8_t* data, size_t size) override
    {
        if (!m_stream) return false;
        const size_t piece = size_t(kPieceMs * m_bytesPerMs / m_blockAlign * m_blockAlign);
        for (size_t done = 0; done < size;) {
            if (m_interrupted || !WaitForRoom()) return true;  // a stop: the rest is dropped
            const size_t n = std::min(size - done, std::max<size_t>(piece, size_t(m_blockAlign)));
            int error = 0;
            if (pa_simple_write(m_stream, data + done, n, &error) != 0) return false;
            done += n;
        }
        return true;
    }

    void Interrupt() override { m_interrupted = true; }

    void Close() override
    {
        if (!m_stream) return;
        int error = 0;
        pa_simple_flush(m_stream, &error);
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }

private:
    // Waits until the server holds less than its buffer less one piece; false when interrupted.
    bool WaitForRoom()
    {
        const auto until = std::chrono::steady_clock::now() + kMaxRoomWait;
        while (!m_interrupted) {
            int error = 0;
            const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
            if (latency == pa_usec_t(-1) || latency < pa_usec_t(kBufferMs - kPieceMs) * 1000) return true;
            if (std::chrono::steady_clock::now() >= until) return true;
            std::this_thread::sleep_for(kRoomPoll);
        }
        return false;
    }

    pa_simple* m_stream = nullptr;
    int m_bytesPerMs = 16;
    int m_blockAlign = 2;
    std::atomic<bool> m_interrupted{false};
};

}  // namespace

std::unique_ptr<AudioOutput> CreatePulseAudioOutput()
{
    if (!ServerAnswers()) return nullptr;
    return std::make_unique<PulseAudioOutput>();
}
