#include "exports/sound_timeline.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

SoundTimeline::SoundTimeline(int rate, int bytesPerSample) : m_rate(std::max(rate, 1)), m_bytes(bytesPerSample == 1 ? 1 : 2) {}

void SoundTimeline::AppendSilence(int64_t samples, std::vector<uint8_t>& out) const
{
    out.insert(out.end(), size_t(samples) * size_t(m_bytes), m_bytes == 1 ? uint8_t(0x80) : uint8_t(0));
}

void SoundTimeline::Place(const uint8_t* pcm, int bytes, int64_t timeMs, std::vector<uint8_t>& out)
{
    out.clear();
    const int n = pcm && bytes > 0 ? bytes / m_bytes : 0;
    if (n == 0) return;
    const int64_t gap = int64_t(m_rate) * kGapMs / 1000;
    const int64_t drift = int64_t(m_rate) * kDriftMs / 1000;
    const int64_t longest = int64_t(m_rate) * kLongestGapMs / 1000;
    const int64_t wanted = std::clamp<int64_t>(timeMs, 0, UINT32_MAX) * m_rate / 1000 - m_shift;
    int64_t behind = wanted - m_samples;  // > 0: the sound so far ends before this frame's time
    if (behind > longest || behind < -longest) {
        // Damaged time stamps: at most the longest gap of silence, and never a frame left out for them.
        const int64_t kept = behind > 0 ? longest : 0;
        m_shift += behind - kept;
        behind = kept;
    }

    int skip = 0;    // leading samples that overlap sound already written
    int adjust = 0;  // samples to repeat (> 0) or leave out (< 0), spread over the frame
    if (m_samples == 0 || behind > gap) {
        if (behind > 0) AppendSilence(behind, out);
    } else if (behind < -gap) {
        skip = int(std::min<int64_t>(n, -behind));
    } else if (std::llabs(behind) > drift) {
        const int most = n / 64;
        adjust = int(std::min<int64_t>(std::llabs(behind), most)) * (behind > 0 ? 1 : -1);
    }

    // The samples at which a repeat or a leaving out happens: k of them, evenly over the frame.
    const int k = std::abs(adjust);
    int mark = 0;
    auto markAt = [&](int i) { return i < k ? int((2 * int64_t(i) + 1) * n / (2 * int64_t(k))) : n; };
    int next = markAt(mark);
    out.reserve(out.size() + size_t(n + k) * size_t(m_bytes));
    for (int j = 0; j < n; ++j) {
        const uint8_t* sample = pcm + size_t(j) * size_t(m_bytes);
        int copies = 1;
        if (j == next) {
            copies = adjust > 0 ? 2 : 0;
            next = markAt(++mark);
        }
        if (j < skip) copies = 0;
        for (int c = 0; c < copies; ++c) out.insert(out.end(), sample, sample + m_bytes);
    }
    m_samples += int64_t(out.size()) / m_bytes;
}
