/*
 * Turns the flat record-file calls into calls on the custommp4 container, and keeps beside each
 * container the picture and voice decoders its frames need. An open fixes the handle's mode;
 * Reader and Writer then give out the container only when that mode fits, which is how the
 * getters, reads, seeks and writer calls arrive at their neutral values. Decoding and setting the
 * start time ask only for a container, so they accept either mode. Reads and decodes are separate
 * steps joined by the caller's buffer, while the decoder state stays in the handle from one frame
 * to the next until close or abandon.
 */
#include "recorder/qk_file.h"

#include "platform/voice.h"
#include "recorder/custommp4_read.h"
#include "recorder/custommp4_write.h"
#include "recorder/h264_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

// Owns the container and the decoder through plain pointers and has no destructor, so whoever
// deletes a handle must first release both, as QK_FileClose and QK_FileAbandon do.
struct QK_FileHandle {
    custommp4_handle* context = nullptr;  // never null in a handle that open returned
    H264Decoder* decoder = nullptr;       // made on the first video decode
    HI_VOICE_DEC_STATE voice{};
    uint32_t mode = QK_FILE_MODE_READ;
};

namespace {

// Checks the handle, its container and its mode in one place. Callers that got a non-null result
// may use h->context directly, since it is the same pointer.
custommp4_handle* Reader(QK_FileHandle* h)
{
    return h && h->context && h->mode == QK_FILE_MODE_READ ? h->context : nullptr;
}

custommp4_handle* Writer(QK_FileHandle* h)
{
    return h && h->context && h->mode == QK_FILE_MODE_WRITE ? h->context : nullptr;
}

// Setting the properties and decoding both build the code here, so the number stored for "GRAW"
// and the one compared with it have the same byte order.
uint32_t AudioFourcc(const char* four) { return custommp4_get_u32(four); }

}  // namespace

QK_FileHandle* QK_FileOpen(const char* path, int32_t base, uint32_t mode)
{
    if (!path || (mode != QK_FILE_MODE_READ && mode != QK_FILE_MODE_WRITE)) return nullptr;
    // The nothrow form turns a lack of memory into a null handle, as callers of this interface
    // expect no exceptions.
    auto* h = new (std::nothrow) QK_FileHandle;
    if (!h) return nullptr;
    h->mode = mode;
    if (mode == QK_FILE_MODE_READ) {
        // Done for every read handle, whatever its codec: the codec is looked at only when a frame
        // is decoded, and raw frames leave this state alone.
        HI_VOICE_DecReset(&h->voice, HI_VOICE_CODEC_IMA_ADPCM);
        h->context = custommp4_open(path, kOpenRead, base);
    } else {
        // A new record stands alone in its file, so the caller's base is ignored here.
        h->context = custommp4_open(path, kOpenCreate, 0);
    }
    // The decoder does not exist yet at this point, so deleting the bare handle releases
    // everything.
    if (!h->context) {
        delete h;
        return nullptr;
    }
    return h;
}

int QK_FileClose(QK_FileHandle* h)
{
    if (!h) return 1;
    // The result must be taken before the handle is freed; it is the caller's only word on whether
    // a written record was completed.
    const int closed = h->context ? custommp4_close(h->context) : 1;
    delete h->decoder;  // closes the library first
    delete h;
    return closed;
}

QK_FileHandle* QK_FileOpenNew(const char* path)
{
    if (!path) return nullptr;
    auto* h = new (std::nothrow) QK_FileHandle;
    if (!h) return nullptr;
    // The field starts as read mode; without this line Writer would refuse the new handle and
    // every set-up and frame write would give 0.
    h->mode = QK_FILE_MODE_WRITE;
    h->context = custommp4_create(path, targetfile::Replace::Never);
    if (!h->context) {
        delete h;
        return nullptr;
    }
    return h;
}

void QK_FileAbandon(QK_FileHandle* h)
{
    if (!h) return;
    // Destroying instead of closing is the whole difference from QK_FileClose: the record is
    // dropped, so there is no result to report.
    custommp4_destroy(h->context);
    delete h->decoder;
    delete h;
}

int QK_FileReadFailed(QK_FileHandle* h) { return Reader(h) ? custommp4_read_failed(h->context) : 0; }

int QK_FileHasAudio(QK_FileHandle* h) { return Reader(h) ? custommp4_has_audio(h->context) : 0; }
int32_t QK_FileGetDuration(QK_FileHandle* h) { return Reader(h) ? custommp4_get_duration(h->context) : 0; }
int32_t QK_FileGetVideoDuration(QK_FileHandle* h) { return Reader(h) ? custommp4_get_video_span(h->context) : 0; }
uint32_t QK_FileGetStartTime(QK_FileHandle* h) { return Reader(h) ? h->context->file_props.start_time : 0; }
uint32_t QK_FileGetEndTime(QK_FileHandle* h) { return Reader(h) ? custommp4_get_end_time(h->context) : 0; }
int QK_FileIsCutShort(QK_FileHandle* h) { return Reader(h) && custommp4_is_cut_short(h->context) ? 1 : 0; }
int32_t QK_FileGetPresentDuration(QK_FileHandle* h)
{
    return Reader(h) ? custommp4_get_present_duration(h->context) : 0;
}
uint32_t QK_FileGetVideoFrameCount(QK_FileHandle* h) { return Reader(h) ? custommp4_get_video_frame_count(h->context) : 0; }
uint32_t QK_FileGetAudioFrameCount(QK_FileHandle* h) { return Reader(h) ? custommp4_get_audio_frame_count(h->context) : 0; }
uint16_t QK_FileGetWidth(QK_FileHandle* h) { return Reader(h) ? custommp4_get_width(h->context) : 0; }
uint16_t QK_FileGetHeight(QK_FileHandle* h) { return Reader(h) ? custommp4_get_height(h->context) : 0; }
// The failure value is -1 because 0 is a real channel.
int QK_FileGetChannel(QK_FileHandle* h) { return Reader(h) ? int(custommp4_get_channel(h->context)) : -1; }
uint16_t QK_FileGetAudioBits(QK_FileHandle* h) { return Reader(h) ? custommp4_get_audio_bits(h->context) : 0; }
uint32_t QK_FileGetAudioSampleRate(QK_FileHandle* h) { return Reader(h) ? custommp4_get_sample_rate(h->context) : 0; }

// Uses neither Reader nor Writer because both modes are allowed. A refusal by the container gives
// -1 too, not 0.
int QK_FileSetStartTime(QK_FileHandle* h, uint32_t t)
{
    if (!h || !h->context) return -1;
    return custommp4_set_start_time(h->context, t) ? 1 : -1;
}

int QK_FileReadOneMediaFrame(QK_FileHandle* h, uint8_t* buffer, uint32_t* timestamp, uint8_t* frameType,
                             uint8_t* isAudio)
{
    if (!Reader(h) || !buffer || !timestamp || !frameType || !isAudio) return 0;
    // The result goes out unchanged, so a refused frame (-1) stays distinct from the end (0). The
    // two single-stream reads below turn negative results into 0 instead.
    return custommp4_read_one_media_frame(h->context, buffer, QK_FILE_FRAME_BUFFER_SIZE, timestamp, frameType, isAudio);
}

int QK_FileReadVideoFrame(QK_FileHandle* h, uint8_t* buffer, uint32_t* timestamp, uint32_t* duration,
                          uint8_t* frameType)
{
    if (!Reader(h) || !buffer || !timestamp || !duration || !frameType) return 0;
    const int n = custommp4_read_video_frame(h->context, buffer, QK_FILE_FRAME_BUFFER_SIZE, timestamp, duration, frameType);
    return n > 0 ? n : 0;
}

int QK_FileReadAudioFrame(QK_FileHandle* h, uint8_t* buffer, uint32_t* timestamp, uint32_t* duration)
{
    if (!Reader(h) || !buffer || !timestamp || !duration) return 0;
    const int n = custommp4_read_audio_frame(h->context, buffer, QK_FILE_FRAME_BUFFER_SIZE, timestamp, duration);
    return n > 0 ? n : 0;
}

void QK_FileSeekToTime(QK_FileHandle* h, uint32_t t)
{
    if (Reader(h)) custommp4_seek_to_time(h->context, t);
}

void QK_FileSeekToTimeStamp(QK_FileHandle* h, uint32_t timestamp)
{
    if (Reader(h)) custommp4_seek_to_time_stamp_exact(h->context, timestamp);
}

int QK_FileDecodeVideoFrame(QK_FileHandle* h, uint8_t frameType, const uint8_t* data, int length, uint8_t* output,
                            int outputCapacity, int32_t* outputLength)
{
    if (!h || !h->context || !data || length <= 0 || !output || !outputLength) return -1;
    // Made on demand, so a handle used only for header values or for copying frames never sets up
    // a decoder. The size is taken from the header once and kept for the life of the handle.
    if (!h->decoder) {
        h->decoder = new (std::nothrow) H264Decoder;
        if (!h->decoder) return -1;
        h->decoder->SetSize(QK_FileGetWidth(h), QK_FileGetHeight(h));
    }
    return h->decoder->Decode(data, length, frameType, output, outputCapacity, outputLength) ? 0 : -1;
}

// The stored codec picks the path: "GRAW" frames are copied, all others go through the voice
// decoder. On -1 outputLength keeps its old value, so callers must look at the result first.
int QK_FileDecodeAudioFrame(QK_FileHandle* h, const uint8_t* data, int length, uint8_t* output, int outputCapacity,
                            int32_t* outputLength)
{
    if (!h || !h->context || !data || length <= 0 || !output || !outputLength) return -1;
    const uint32_t fourcc = custommp4_get_audio_fourcc(h->context);
    if (fourcc == AudioFourcc("GRAW")) {
        if (length > outputCapacity) return -1;
        // For example, the stored byte 0x80 (-128) becomes 256 and is cut to 0, silence 0x00
        // becomes 128, and 0x7F becomes 255. Other sample sizes are copied as they are.
        if (custommp4_get_audio_bits(h->context) == 8) {
            // Stored samples are signed; the output is unsigned with bias 128.
            for (int i = 0; i < length; ++i) output[i] = uint8_t(data[i] + 128);
        } else {
            std::memcpy(output, data, size_t(length));
        }
        *outputLength = length;
        return 0;
    }
    // Decoding goes into a local array of the decoder's largest frame, so the size can be checked
    // before anything reaches the caller's buffer.
    int16_t samples[HI_VOICE_MAX_SAMPLES];
    int16_t count = 0;
    if (HI_VOICE_DecodeFrame(&h->voice, data, length, samples, HI_VOICE_MAX_SAMPLES, &count) != 0) return -1;
    const int bytes = int(count) * 2;
    // A negative count must be refused before the copy, where the cast to size_t would make it a
    // huge length.
    if (count < 0 || bytes > outputCapacity) return -1;
    std::memcpy(output, samples, size_t(bytes));  // host order is little-endian, as the PCM consumers expect
    *outputLength = bytes;
    return 0;
}

int QK_FilePcmCapacity(int length)
{
    // Two samples of two bytes make four bytes per code byte, and the 16 leaves room for the
    // predictor sample: 1000 bytes give 4016. Clamping first makes a negative length give 16 and
    // keeps the product within int; the largest result is 1048592.
    return std::clamp(length, 0, QK_FILE_FRAME_BUFFER_SIZE) * 4 + 16;
}

int QK_FileSetChannel(QK_FileHandle* h, int channel)
{
    return Writer(h) ? custommp4_set_channel(h->context, channel) : 0;
}

int QK_FileSetVideoProperties(QK_FileHandle* h, int width, int height, float frameRate, int fourccFlag)
{
    if (!Writer(h)) return 0;
    const uint32_t fourcc = fourccFlag == 0 ? custommp4_get_u32("H264") : 0;
    return custommp4_set_video_properties(h->context, 1000, width, height, frameRate, 0x80000, fourcc, 24);
}

int QK_FileSetAudioProperties(QK_FileHandle* h, int16_t channels, int bits, int sampleRate, int codec, int blockSize,
                              int blockDuration)
{
    if (!Writer(h)) return 0;
    static const char* const kCodecs[] = {"GRAW", "ADPA", "ADPB"};
    // The codec number is the index into the table, so the order of the names must stay. The range
    // is tested before indexing, since callers may pass any number.
    const uint32_t fourcc = codec >= 0 && codec < 3 ? AudioFourcc(kCodecs[codec]) : 0;
    // The 1000 stands where QK_FileCopyAudioProperties passes the source's time scale.
    return custommp4_set_audio_properties(h->context, 1000, channels, bits, sampleRate, fourcc, blockSize,
                                          blockDuration);
}

int QK_FileWriteVideoFrame(QK_FileHandle* h, const uint8_t* data, int length, uint32_t timestamp, uint8_t frameType)
{
    if (!Writer(h)) return 0;
    // The container's result is passed on as it is, so -1 (stop writing) stays distinct from the 0
    // of a wrong handle.
    return custommp4_write_video_frame(h->context, data, length, timestamp, frameType, nullptr);
}

int QK_FileWriteAudioFrame(QK_FileHandle* h, const uint8_t* data, int length, uint32_t timestamp)
{
    if (!Writer(h)) return 0;
    return custommp4_write_audio_frame(h->context, data, length, timestamp, nullptr);
}

int QK_FileCopyAudioProperties(QK_FileHandle* target, QK_FileHandle* source)
{
    custommp4_handle* out = Writer(target);
    custommp4_handle* in = Reader(source);
    // The handles are tested first, so the container is asked about audio only when there is one.
    if (!out || !in || !custommp4_has_audio(in)) return 0;
    const AudioStreamPropertiesObject& a = in->audio_props;
    // These header values are unsigned, but the setter takes int: a stored 0x80000000 would arrive
    // as a negative number, so such a source is refused before the target is touched.
    if (a.block_size > uint32_t(INT32_MAX) || a.block_duration > uint32_t(INT32_MAX) ||
        a.sample_rate > uint32_t(INT32_MAX))
        return 0;
    // Calls the container directly because QK_FileSetAudioProperties knows just three codecs and a
    // fixed time scale; this way the source's own fourcc and time scale are kept.
    return custommp4_set_audio_properties(out, a.time_scale, a.channels, a.bits_per_sample, int(a.sample_rate), a.fourcc,
                                          int(a.block_size), int(a.block_duration));
}

int64_t QK_FileGetWrittenLength(QK_FileHandle* h) { return Writer(h) ? custommp4_written_length(h->context) : 0; }

// Ask this before closing or abandoning the record, as both free the handle.
int QK_FileWriteFailed(QK_FileHandle* h) { return Writer(h) && h->context->write_failed ? 1 : 0; }
