// The record-file interface: the one door through which pages, play threads and export workers
// reach a record. A flat set of functions over an opaque handle; nothing here throws.
//
// Reading:  QK_FileOpen(path, base, 0) -> getters -> optional seek -> reads, each followed by its
//           decode -> QK_FileClose.
// Writing:  QK_FileOpen(path, 0, 1) or QK_FileOpenNew(path) -> QK_FileSetChannel -> QK_FileSetVideoProperties ->
//           QK_FileSetAudioProperties -> QK_FileSetStartTime -> frame writes in time-stamp order ->
//           QK_FileClose.
//
// On a null handle, a handle opened for the other purpose, or a failed handle every call gives its
// neutral value: getters 0 (the channel -1), reads 0, decodes -1, writer calls 0.
#pragma once

#include <cstdint>

// Opaque: callers hold it from open to close and never look inside.
struct QK_FileHandle;

// Length of the frame buffer every read passes to the container; callers' read buffers hold at least
// this many bytes, and no stored frame is longer.
constexpr int QK_FILE_FRAME_BUFFER_SIZE = 0x40000;

// Open modes.
constexpr uint32_t QK_FILE_MODE_READ = 0;
constexpr uint32_t QK_FILE_MODE_WRITE = 1;

// Frame types of the video index: 3 is a key frame (decodable on its own, starts with a sequence
// parameter set); the writer stores 0 for every other frame.
constexpr uint8_t QK_FILE_KEY_FRAME = 3;

// Mode 0: opens the record at base offset `base` of the file for reading. Mode 1: creates (or
// truncates) `path` as a new stand-alone record. Any other mode opens nothing. Null on failure.
QK_FileHandle* QK_FileOpen(const char* path, int32_t base, uint32_t mode);
// Closes the container (a written record is finalised and gets its name: it is written under a hidden
// temporary one), the decoder, and frees the handle. A null handle is allowed. 1, or 0 when a written
// record is incomplete: a frame write or the finishing writes failed; nothing is then left of it.
int QK_FileClose(QK_FileHandle* handle);
// Writing a new record file that replaces nothing: like QK_FileOpen(path, 0, QK_FILE_MODE_WRITE)
// (which replaces a file of that name at close, as the user asked for that name), but null when the
// name is taken by anything (a file, a link, a folder). The exports' own names are made this way.
QK_FileHandle* QK_FileOpenNew(const char* path);
// Frees the handle without finishing a written record: nothing of it is left (cancel, a failure).
void QK_FileAbandon(QK_FileHandle* handle);

// Header values of a read handle.
int QK_FileHasAudio(QK_FileHandle* handle);
int32_t QK_FileGetDuration(QK_FileHandle* handle);       // ms
int32_t QK_FileGetVideoDuration(QK_FileHandle* handle);  // ms from the first picture to the last
uint32_t QK_FileGetStartTime(QK_FileHandle* handle);     // seconds since 1970, local wall clock
uint32_t QK_FileGetEndTime(QK_FileHandle* handle);       // start + duration / 1000
uint32_t QK_FileGetVideoFrameCount(QK_FileHandle* handle);
// 1 when the record is cut short: fewer of its segments are readable than its header counts, or its
// file ends before its stored data length. Its frames then end early; what is there reads normally.
int QK_FileIsCutShort(QK_FileHandle* handle);
// The duration (ms) of the frames that are really in the file: QK_FileGetDuration for a whole record,
// less for one cut short.
int32_t QK_FileGetPresentDuration(QK_FileHandle* handle);
uint32_t QK_FileGetAudioFrameCount(QK_FileHandle* handle);
uint16_t QK_FileGetWidth(QK_FileHandle* handle);
uint16_t QK_FileGetHeight(QK_FileHandle* handle);
int QK_FileGetChannel(QK_FileHandle* handle);            // 0-based; -1 without a read handle
uint16_t QK_FileGetAudioBits(QK_FileHandle* handle);
uint32_t QK_FileGetAudioSampleRate(QK_FileHandle* handle);
// Sets start and end time (either mode; a write handle stores them at close). 1, or -1 without handle.
int QK_FileSetStartTime(QK_FileHandle* handle, uint32_t t);

// Reading (read handles). `buffer` holds QK_FILE_FRAME_BUFFER_SIZE bytes.
// Next frame of either stream in time-stamp order: bytes read, 0 at the end, -1 on a refused frame.
int QK_FileReadOneMediaFrame(QK_FileHandle* handle, uint8_t* buffer, uint32_t* timestamp,
                             uint8_t* frameType, uint8_t* isAudio);
// Video / audio frame by running number (advances that stream's cursor): bytes read or 0.
// `duration` is the time to the next frame of the same stream in ms.
int QK_FileReadVideoFrame(QK_FileHandle* handle, uint8_t* buffer, uint32_t* timestamp,
                          uint32_t* duration, uint8_t* frameType);
int QK_FileReadAudioFrame(QK_FileHandle* handle, uint8_t* buffer, uint32_t* timestamp,
                          uint32_t* duration);
// 1 when a read of a read handle failed since open. A read giving 0 is the end of the record only when
// this is 0; otherwise the medium became unreadable (or the record is cut short): callers that show
// something to the user report it as an error.
int QK_FileReadFailed(QK_FileHandle* handle);
// Seeks to the key frame at most 1600 ms before calendar time t (seconds since 1970).
void QK_FileSeekToTime(QK_FileHandle* handle, uint32_t t);
// Seeks to the first key frame at or after `timestamp` (ms on the record's time line).
void QK_FileSeekToTimeStamp(QK_FileHandle* handle, uint32_t timestamp);

// Decoding (any handle open returned). `outputCapacity` is the size of `output` in bytes; a result
// that would not fit fails instead of writing past it.
// Video: a YV12 picture (Y, then Cr, then Cb) of width x height x 3 / 2 bytes. 0 when a picture
// was produced, -1 otherwise.
int QK_FileDecodeVideoFrame(QK_FileHandle* handle, uint8_t frameType, const uint8_t* data, int length,
                            uint8_t* output, int outputCapacity, int32_t* outputLength);
// Audio: unsigned 8-bit or signed 16-bit PCM as the record stores it. 0 when PCM was produced, -1
// otherwise.
int QK_FileDecodeAudioFrame(QK_FileHandle* handle, const uint8_t* data, int length,
                            uint8_t* output, int outputCapacity, int32_t* outputLength);
// The output capacity that holds the PCM of any audio frame of `length` bytes (0 up to
// QK_FILE_FRAME_BUFFER_SIZE): a voice frame gives two 16-bit samples per code byte plus the
// predictor sample, a raw frame its own length.
int QK_FilePcmCapacity(int length);

// Writer set-up (write handles; otherwise they do nothing and give 0). 1 when done.
int QK_FileSetChannel(QK_FileHandle* handle, int channel);  // stores channel & 0xFF
// fourccFlag 0 stores "H264", any other value fourcc 0.
int QK_FileSetVideoProperties(QK_FileHandle* handle, int width, int height, float frameRate, int fourccFlag);
// codec: 0 "GRAW" (raw PCM), 1 "ADPA", 2 "ADPB" (IMA ADPCM frames), other values fourcc 0.
int QK_FileSetAudioProperties(QK_FileHandle* handle, int16_t channels, int bits, int sampleRate, int codec,
                              int blockSize, int blockDuration);

// Frame writes (write handles). Video: the length written; audio: block_size (the frame is cut or
// zero-padded to block_size). -1 when that stream's properties were not set, when a write to the
// file failed, or when the frame would start beyond the readable first 128 MiB: the caller stops.
// 0 when not a write handle.
int QK_FileWriteVideoFrame(QK_FileHandle* handle, const uint8_t* data, int length, uint32_t timestamp,
                           uint8_t frameType);
int QK_FileWriteAudioFrame(QK_FileHandle* handle, const uint8_t* data, int length, uint32_t timestamp);
// Gives the write handle `target` the audio format of the read handle `source` as stored: channels, bits,
// rate, codec, block size and block duration. 1 when done; 0 when either handle is of the wrong kind,
// the source has no audio, or the write failed.
int QK_FileCopyAudioProperties(QK_FileHandle* target, QK_FileHandle* source);
// Bytes a write handle's record takes so far: where the next frame data goes. 0 without a write handle.
int64_t QK_FileGetWrittenLength(QK_FileHandle* handle);
// 1 when a write to a write handle's file failed (a frame write then gave -1 for that reason, not for
// the readable limit), 0 otherwise.
int QK_FileWriteFailed(QK_FileHandle* handle);
