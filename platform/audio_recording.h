// Recording audio backend for tests: keeps every byte written and every format opened. A test can hold
// writes (as a device whose buffer stays full) to see what blocks and what releases them.
#pragma once

#include "platform/audio_output.h"

#include <condition_variable>
#include <mutex>
#include <vector>

struct AudioRecording {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> bytes;           // everything written, in order
    std::vector<AudioFormat> formats;     // one per Open
    int writes = 0;                       // Write calls that delivered bytes
    int closes = 0;
    bool hold = false;                    // while set, Write waits (until released or interrupted)

    void SetHold(bool on);
    std::vector<uint8_t> Bytes();
    // Waits up to `ms` until at least `count` bytes were written; true when they were.
    bool WaitForBytes(size_t count, int ms);
};

// A backend that records into `recording` (shared with the test).
std::unique_ptr<AudioOutput> CreateRecordingAudioOutput(std::shared_ptr<AudioRecording> recording);
