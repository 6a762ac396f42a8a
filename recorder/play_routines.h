// The play routines of a window: the video routine reads, decodes and draws at the window's speed
// (pause, single step, seeking, fast forward over key frames); the audio routine reads, decodes and
// plays the sound at normal speed. The page steers them only through the window's commands
// (LocalThread) and learns about them through its status and posted messages:
//   WM_MAP_CLEAR_TRACK (0, 0) at the start while the map is open;
//   WM_PLAY_FILE_RANGE (the window's position token, MakeLParam(record start in seconds, -1)) after opening;
//   WM_PLAY_FILE_END (0, 0) when the record ran out or failed (not after a stop);
//   WM_PLAY_FILE_RANGE (the window's position token, MakeLParam(-2, nWnd)) at the end.
#pragma once

#include "recorder/key_frame_index.h"
#include "recorder/local_thread.h"
#include "recorder/play_pacing.h"
#include "recorder/side_data_step.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Starts a record in window nWnd (LocalThread::Start with the file-play routines), moving
// g_bFileOpenedDirectly into the start. False for a window outside 0..7 or when a thread could not be
// started (logged).
bool StartFilePlay(PlaybackPageLink* page, int nWnd, const RecordItem& item, int playState, int speed);

// Stops every window (callers pass 8) on the user-interface thread, holding g_csWindowStop: sets the
// stop flags, deletes the wrappers (each waits for its routine), resets the windows' speed and audio
// hold, then tells the registered page. The stop flags stay set until the next start clears them.
void StopLocalThreads(int count);
extern std::mutex g_csWindowStop;
// The page told by StopLocalThreads (null: none).
void SetPlaybackPageLink(PlaybackPageLink* page);
