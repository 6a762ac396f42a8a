// AVI writer with the six calls of the classic avilib kit, written over libavformat's AVI muxer
// (AVI 1.0, switching to the OpenDML extension past 1 GiB on a seekable file).
//
// Calling order: AVI_open_output_file -> AVI_set_video -> AVI_set_audio -> chunks -> AVI_close.
// The header is written when the first chunk arrives (or at close), so every stream must be set
// before the first AVI_write_frame / AVI_write_audio. Chunks go into the file in call order.
// Every call answers 0 on success and -1 on failure (open: null); none throws.
#pragma once

struct avi_t;

// Creates the file. It is written under a hidden temporary name in the same folder and gets its name
// only at a successful AVI_close, complete and synced; a file of that name is then replaced (the entry
// itself: nothing is ever written through a link, and nobody waits on a pipe). Null when the temporary
// cannot be created.
avi_t* AVI_open_output_file(const char* filename);
// Beyond the six calls: the same, but with `replaceAgreed` 0 nothing at the path is replaced: null
// (EEXIST) when the name is taken by anything (a file, a folder, a link that leads nowhere, a pipe),
// and a close fails when the name was taken meanwhile.
avi_t* AVI_open_output_file(const char* filename, int replaceAgreed);

// Video stream: picture size, frames per second (not finite or not positive -> 25) and the
// four-character compressor code ("H264"; any other RIFF video tag the muxer knows).
int AVI_set_video(avi_t* avi, int width, int height, double fps, const char* compressor);

// Audio stream: PCM (format 1) with 8-bit unsigned or 16-bit little-endian samples. Zero channels
// or a zero format means "no audio stream". The MP3 rate is accepted for the call's sake only.
int AVI_set_audio(avi_t* avi, int channels, long rate, int bits, int format, long mp3rate);

// One video chunk; `keyframe` non-zero marks it as a key frame in the index. A chunk of 0 bytes is a
// dropped frame: players show the previous picture for its time. The first non-empty chunk of an
// "H264" stream must be in byte-stream form (start with a start code): another is refused (-1, nothing
// written, the file stays writable; see AVI_failed).
int AVI_write_frame(avi_t* avi, const char* data, long bytes, int keyframe);

// One audio chunk of PCM bytes; a last piece shorter than one sample is left out. A write of less
// than one sample writes nothing and succeeds.
int AVI_write_audio(avi_t* avi, const char* data, long bytes);

// Writes the header if no chunk was written, then the index, and closes the file, which then gets its
// name. The handle is freed whatever the result; -1 means the file is not complete and nothing is left.
int AVI_close(avi_t* avi);

// Beyond the six calls: gives the file up (cancel, a failure found by the caller). Nothing is left
// under its name or its temporary one; the handle is freed.
void AVI_abandon(avi_t* avi);

// Beyond the six calls: 1 when the file can no longer be made whole (a write failed), 0 while it can.
// A call that failed with 0 here refused what it was given and wrote nothing.
int AVI_failed(const avi_t* avi);

// Beyond the six calls: why writing failed. The errno of the first failed write of the file (ENOSPC on
// a full disk, EFBIG past a file-size limit, ...), 0 when no write failed or no cause is known.
int AVI_error(const avi_t* avi);
// AVI_close that also gives that errno (after the index and header writes of the close).
int AVI_close_with_error(avi_t* avi, int* error);
