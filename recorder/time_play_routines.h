// The time-play routines of a window: during synchronised playback by time every window whose channel
// has a record at the current time runs this pair, started audio first by the driver's window adapter
// (time_play_window.h). They play one record from the current time with the steps of the file-play
// routines (key-frame index, speed-aware read, side data, renderer, audio output, equalizer), but follow
// the state all windows share (TimePlayState): the video routine moves the current time forward, waits
// while its window runs more than 100 ms ahead of the slowest, shows its overlay only in the selected
// cell, and frees its window when its record ends; the audio routine is heard only in the selected
// window at x1. Neither posts an end message: the driver notices the free window at its next tick.
#pragma once

// Thread routines (mypthread); `arg` is a PlayThreadArg that the routine frees. Its page must give the
// shared state (PlaybackPageLink::SharedTimePlay); without one the routine ends at once.
void* TimeVideoPlayThread(void* arg);
void* TimeAudioPlayThread(void* arg);
