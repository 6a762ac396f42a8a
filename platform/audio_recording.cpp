/*
 * Appends written chunks to a record that the playing side and a test share. Both sides lock the
 * record's one mutex, and its one condition variable wakes held writes as well as WaitForBytes.
 * Bytes pile up across Open and Close; nothing here empties them.
 */
#include "platform/audio_recording.h"

#include <chrono>

void AudioRecording::SetHold(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    hold = on;
    changed.notify_all();
}

std::vector<uint8_t> AudioRecording::Bytes()
{
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
}

bool AudioRecording::WaitForBytes(size_t count, int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before waiting, so a count already reached returns true even with ms
    // 0.
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bytes.size() >= count; });
}

namespace {

class RecordingAudioOutput : public AudioOutput {
public:
    explicit RecordingAudioOutput(std::shared_ptr<AudioRecording> recording) : m_rec(std::move(recording)) {}
    const char* Name() const override { return "recording"; }

    bool Open(const AudioFormat& format) override
    {
        if (!format.Playable()) return false;
        std::lock_guard<std::mutex> lock(m_rec->mutex);
        m_rec->formats.push_back(format);
        m_interrupted = false;
        return true;
    }

    bool Write(const uint8_t* data, size_t size) override
    {
        std::unique_lock<std::mutex> lock(m_rec->mutex);
        m_rec->changed.wait(lock, [this] { return !m_rec->hold || m_interrupted; });
        // An interrupt wins over a released hold: the whole chunk is dropped and not counted, yet
        // the result is true, since a stop is no device error.
        if (m_interrupted) return true;
        m_rec->bytes.insert(m_rec->bytes.end(), data, data + size);
        ++m_rec->writes;
        m_rec->changed.notify_all();
        return true;
    }

    void Interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_rec->mutex);
        m_interrupted = true;
        // Wakes all: a single wake-up could go to WaitForBytes and leave the held Write asleep.
        m_rec->changed.notify_all();
    }

    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_rec->mutex);
        ++m_rec->closes;
        m_rec->changed.notify_all();
    }

private:
    std::shared_ptr<AudioRecording> m_rec;
    bool m_interrupted = false;  // guarded by m_rec->mutex
};

}  // namespace

std::unique_ptr<AudioOutput> CreateRecordingAudioOutput(std::shared_ptr<AudioRecording> recording)
{
    return std::make_unique<RecordingAudioOutput>(std::move(recording));
}
