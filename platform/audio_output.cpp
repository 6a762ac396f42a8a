/*
 * A null pointer from the first factory selects the second.
 */
#include "platform/audio_output.h"

std::unique_ptr<AudioOutput> CreateDefaultAudioOutput()
{
    if (auto pulse = CreatePulseAudioOutput()) return pulse;
    return CreateNullAudioOutput();
}
