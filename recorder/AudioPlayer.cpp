/*
 * Queues PCM blocks from one thread and plays them on another. Write copies a block into a free
 * buffer and puts its index on m_ready; DeliveryLoop takes it from there, scales it by the current
 * level, hands it to the device and returns the index to m_free, which lets a waiting Write go on.
 * CreateGraph must come first, then Start, and the format can change only while stopped. Where
 * both mutexes are held, m_control is taken before m_mutex, and m_mutex is not held while the
 * device is opened, written or closed.
 */
#include "recorder/AudioPlayer.h"

#include "platform/little_endian.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

AudioPlayer::AudioPlayer() : AudioPlayer(CreateDefaultAudioOutput) {}

AudioPlayer::AudioPlayer(OutputFactory factory) : m_factory(std::move(factory)) {}

AudioPlayer::~AudioPlayer()
{
    // Joins the delivery thread before the members go; destroying a std::thread that is still
    // joinable would end the program.
    ReleaseGraph();
}

void AudioPlayer::CreateGraph()
{
    // Runs before m_control is taken, because ReleaseGraph and the Stop inside it lock that
    // non-recursive mutex themselves.
    ReleaseGraph();
    std::lock_guard<std::mutex> control(m_control);
    std::unique_ptr<AudioOutput> output = m_factory ? m_factory() : nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_output = std::move(output);
    if (!m_output) return;
    m_buffers.assign(kBufferCount, std::vector<uint8_t>(kBufferSize));
    // A new output starts at the volume and mute state the window already has.
    m_level = m_muted ? kSilentLevel : LevelOf(m_volume);
}

int AudioPlayer::Stop()
{
    std::lock_guard<std::mutex> control(m_control);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_output) return kNoGraph;
    if (!m_started) return kOk;
    m_started = false;
    m_ready.clear();
    m_changed.notify_all();  // releases a Write that waits for a buffer
    AudioOutput* output = m_output.get();
    std::thread delivery = std::move(m_delivery);
    // The delivery thread needs m_mutex to give its buffer back, so joining with the lock held
    // would deadlock. m_control stays held and keeps a new Start out until the device is closed.
    lock.unlock();

    output->Interrupt();
    if (delivery.joinable()) delivery.join();
    output->Close();
    return kOk;
}

int AudioPlayer::SetFormat(int bitsPerSample, int sampleRate)
{
    std::lock_guard<std::mutex> control(m_control);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_output || m_started) return 1;
    m_format.bitsPerSample = bitsPerSample;
    m_format.sampleRate = sampleRate;
    m_format.channels = 1;
    return 0;
}

int AudioPlayer::Start()
{
    std::lock_guard<std::mutex> control(m_control);
    AudioOutput* output = nullptr;
    AudioFormat format;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_output || m_started) return kFail;
        output = m_output.get();
        format = m_format;
    }
    if (!output->Open(format)) return kFail;

    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.clear();
    // Filled from 29 down to 0, so pop_back hands out buffer 0 first. Stop has already joined the
    // former delivery thread, so no late index can enter the list twice.
    for (int i = kBufferCount - 1; i >= 0; --i) m_free.push_back(i);
    m_ready.clear();
    ++m_session;
    m_started = true;
    m_delivery = std::thread(&AudioPlayer::DeliveryLoop, this);
    return kOk;
}

int AudioPlayer::Mute(int flag)
{
    const bool want = flag != 0;
    if (!HasGraph() || want == bool(m_muted.load())) return kOk;
    m_level = want ? kSilentLevel : LevelOf(m_volume);
    m_muted = want ? 1 : 0;
    return kOk;
}

int AudioPlayer::SetVolume(int volume)
{
    if (volume < 0 || volume > 100) return 1;
    // Stored even without an output; CreateGraph derives the first level from it.
    m_volume = uint8_t(volume);
    // While muted the level stays silent; the unmute applies the new volume.
    if (HasGraph() && !m_muted.load()) m_level = LevelOf(volume);
    return 0;
}

int AudioPlayer::Write(const void* pcm, int length)
{
    if (!pcm || length < 0) return kPointer;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_started) return kFail;
    if (length == 0) return kOk;
    const uint64_t session = m_session;
    // Waits like a source whose buffers are all downstream; Stop releases the wait.
    m_changed.wait(lock, [&] { return !m_free.empty() || !m_started || m_session != session; });
    if (!m_started || m_session != session) return kFail;
    const int index = m_free.back();
    m_free.pop_back();
    const size_t count = size_t(std::min(length, kBufferSize));  // the rest does not fit a buffer
    std::memcpy(m_buffers[size_t(index)].data(), pcm, count);
    m_ready.emplace_back(index, count);
    m_changed.notify_all();
    return kOk;
}

void AudioPlayer::ReleaseGraph()
{
    Stop();
    std::lock_guard<std::mutex> control(m_control);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_output.reset();
    m_buffers.clear();
    m_free.clear();
}

bool AudioPlayer::WaitUntilPlayed(const std::function<bool()>& giveUp)
{
    // Counts m_free instead of testing m_ready, since the buffer being played is in neither list.
    std::unique_lock<std::mutex> lock(m_mutex);
    // A buffer comes back to the free list once the device has taken all of it.
    while (m_started && m_free.size() < size_t(kBufferCount)) {
        // giveUp runs with m_mutex held, so it must not call a method of this player that locks
        // it, such as HasGraph.
        if (giveUp && giveUp()) return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(40));
    }
    return true;
}

bool AudioPlayer::HasGraph() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_output != nullptr;
}

bool AudioPlayer::IsStarted() const
{
    return m_started.load();
}

const char* AudioPlayer::OutputName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_output ? m_output->Name() : "";
}

// Plays the queued buffers in chunks of about 20 ms, so that the volume, a mute and a stop take effect
// within a chunk.
void AudioPlayer::DeliveryLoop()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || !m_started; });
        if (!m_started) return;
        const auto [index, count] = m_ready.front();
        m_ready.pop_front();
        const AudioFormat format = m_format;
        // This pointer and the buffer's stay valid after the unlock: ReleaseGraph drops both only
        // after Stop has joined this thread.
        AudioOutput* output = m_output.get();
        uint8_t* data = m_buffers[size_t(index)].data();
        lock.unlock();

        const size_t block = size_t(std::max(format.BlockAlign(), 1));
        // Rounded down to whole sample blocks, so no sample is split between chunks: 22050 bytes
        // per second with 2-byte blocks gives 441, then 440.
        const size_t chunk = std::max(block, size_t(format.BytesPerSecond() / 50) / block * block);
        for (size_t offset = 0; offset < count && m_started; offset += chunk) {
            const size_t n = std::min(chunk, count - offset);
            ApplyLevel(data + offset, n, format.bitsPerSample, m_level.load());
            if (!output->Write(data + offset, n)) break;  // device error: the rest of the buffer is lost
        }

        lock.lock();
        // Given back after a device error as well; otherwise Write would run out of buffers and
        // WaitUntilPlayed would not finish.
        m_free.push_back(index);
        m_changed.notify_all();
    }
}

void AudioPlayer::ApplyLevel(uint8_t* data, size_t size, int bitsPerSample, int level)
{
    if (level >= 0) return;
    const bool eightBit = bitsPerSample == 8;
    if (level <= kSilentLevel) {
        std::memset(data, eightBit ? 0x80 : 0, size);
        return;
    }
    // Volume 80 gives level -2000 and a gain of 0.1.
    const double gain = std::pow(10.0, level / 2000.0);  // hundredths of a dB -> amplitude
    if (eightBit) {
        // Eight-bit samples are unsigned around 128, so only the distance from 128 is scaled: at
        // gain 0.1, 228 becomes 138.
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(std::lround((data[i] - 128) * gain) + 128);
        return;
    }
    // A trailing odd byte is left as it is.
    for (size_t i = 0; i + 1 < size; i += 2) {
        le::put16(data + i, uint16_t(int16_t(std::lround(le::i16(data + i) * gain))));
    }
}
