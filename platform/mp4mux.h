// MP4 writer over libavformat's mp4 muxer: H.264 video copied as given (byte-stream form in, stored as
// the file format wants it), PCM sound encoded to AAC-LC (platform/aac_encoder). Each picture keeps
// the time it is given, in milliseconds. The index goes to the front when the file is closed
// (faststart), so a player starts before it has read the whole file.
//
// Calling order: MP4_open_output_file -> MP4_set_video and/or MP4_set_audio -> writes -> MP4_close.
// The header is written with the first write (or at close), so every stream must be set before it.
// Every call answers 0 on success and -1 on failure (open: null); none throws.
#pragma once

#include <cstdint>

struct mp4_t;

// Creates the file. It is written under a hidden temporary name in the same folder and gets its name
// only at a successful MP4_close, complete and synced; a file of that name is then replaced (the entry
// itself: nothing is ever written through a link, and nobody waits on a pipe). Null when the temporary
// cannot be created, or when a folder, a pipe or a device has the name (errno: EISDIR, EINVAL, or the
// open's own).
mp4_t* MP4_open_output_file(const char* filename);
// The same, but with `replaceAgreed` 0 nothing at the path is replaced: null (EEXIST) when the name is
// taken by anything (a file, a folder, a link that leads nowhere, a pipe), and a close fails when the
// name was taken meanwhile.
mp4_t* MP4_open_output_file(const char* filename, int replaceAgreed);

// Video stream: picture size and a frame in byte-stream form that carries the sequence and picture
// parameter sets (the first key frame). -1 when the size is not positive or either set is missing.
int MP4_set_video(mp4_t* mp4, int width, int height, const uint8_t* parameterSets, long bytes);

// Sound: PCM of `channels` channels at `rate` Hz, 8-bit unsigned or 16-bit little-endian samples,
// written as AAC-LC. -1 when AAC cannot carry it (see AacEncoder::CanEncode): no sound stream.
int MP4_set_audio(mp4_t* mp4, int channels, long rate, int bits);

// One picture (an access unit in byte-stream form) at `timeMs`, shown for `durationMs` unless the next
// picture comes earlier; `keyframe` non-zero marks it as a point where playing can start. Times must
// increase from picture to picture. A frame the muxer refuses (no start code) gives -1 and the file
// stays writable (see MP4_failed).
int MP4_write_video(mp4_t* mp4, const uint8_t* data, long bytes, int64_t timeMs, int64_t durationMs, int keyframe);

// Sound as it continues, as PCM of the set layout; its first sample plays at time 0. A last piece
// shorter than one sample is held for the next call.
int MP4_write_audio(mp4_t* mp4, const uint8_t* data, long bytes);

// Encodes the rest of the sound, writes the header if nothing was written, the index (moved to the
// front of the file) and closes it. The handle is freed whatever the result; -1 means the file is not
// complete and nothing is left under its name or its temporary one.
int MP4_close(mp4_t* mp4);
// MP4_close that also gives the errno of the first failed write (0 when none is known).
int MP4_close_with_error(mp4_t* mp4, int* error);

// Gives the file up (cancel, a failure found by the caller). Nothing is left under its name or its
// temporary one; the handle is freed.
void MP4_abandon(mp4_t* mp4);

// 1 when the file can no longer be made whole (a write failed), 0 while it can. A call that failed
// with 0 here refused what it was given and wrote nothing.
int MP4_failed(const mp4_t* mp4);

// The errno of the first failed write of the file (ENOSPC on a full disk, EFBIG past a file-size
// limit, ...), 0 when no write failed or no cause is known.
int MP4_error(const mp4_t* mp4);
