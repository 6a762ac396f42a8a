// The null backend plays nothing but takes samples at the real rate: a write returns once the device
// would have had room for it, with a small buffer of its own, like an ideal sound card.
#include "platform/audio_output.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

class NullAudioOutput : public AudioOutput {
public:
    const char* Name() const override { return "null"; }

    bool Open(const AudioFormat& format) override
    {
        if (!format.Playable()) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_format = format;
        m_playedUntil = Clock::now();
        m_interrupted = false;
        return true;
    }

    bool Write(const uint8_t*, size_t size) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto now = Clock::now();
        if (m_playedUntil < now) m_playedUntil = now;  // an underrun: the device ran dry meanwhile
        m_playedUntil += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(size) / m_format.BytesPerSecond()));
        // Room for the chunk once what is queued fits the device buffer again.
        m_wake.wait_until(lock, m_playedUntil - kDeviceBuffer, [this] { return m_interrupted; });
        return true;
    }

    void Interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
        m_wake.notify_all();
    }

    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_playedUntil = Clock::now();
    }

private:
    static constexpr std::chrono::milliseconds kDeviceBuffer{50};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    AudioFormat m_format;
    Clock::time_point m_playedUntil = Clock::now();
    bool m_interrupted = false;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateNullAudioOutput()
{
    return std::make_unique<NullAudioOutput>();
}
