#include "platform/avilib.h"

#include "platform/muxer_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

// The streams are only described until the first chunk; libavformat needs all of them before it
// writes the header, so the description waits here.
struct avi_t : muxer::Output {

    bool hasVideo = false;
    int width = 0;
    int height = 0;
    AVRational frameRate{25, 1};
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    uint32_t videoTag = 0;

    bool hasAudio = false;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;

    bool headerWritten = false;  // tried: the streams can no longer change
    bool headerOk = false;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    int64_t videoChunks = 0;
    int64_t audioBytes = 0;
};

namespace {

constexpr double kFallbackFps = 25.0;

using muxer::CloseFile;
using muxer::NoteError;

bool WriteHeader(avi_t* avi)
{
    if (avi->headerWritten) return !avi->failed;
    avi->headerWritten = true;  // one try only: a failed header cannot be written again
    if (!avi->hasVideo && !avi->hasAudio) return !(avi->failed = true);  // no stream: no file to make
    if (avi->hasVideo) {
        AVStream* st = avi->video = avformat_new_stream(avi->fmt, nullptr);
        if (!st) return !(avi->failed = true);
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = avi->videoCodec;
        par->codec_tag = avi->videoTag;
        par->width = avi->width;
        par->height = avi->height;
        st->time_base = av_inv_q(avi->frameRate);
        st->avg_frame_rate = avi->frameRate;
        st->r_frame_rate = avi->frameRate;
    }
    if (avi->hasAudio) {
        AVStream* st = avi->audio = avformat_new_stream(avi->fmt, nullptr);
        if (!st) return !(avi->failed = true);
        AVCodecParameters* par = st->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = avi->bits == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
        av_channel_layout_default(&par->ch_layout, avi->channels);
        par->sample_rate = avi->sampleRate;
        par->bits_per_coded_sample = avi->bits;
        par->block_align = avi->channels * avi->bits / 8;
        par->bit_rate = int64_t(avi->sampleRate) * avi->channels * avi->bits;
        st->time_base = AVRational{1, avi->sampleRate};
    }
    const int rc = avformat_write_header(avi->fmt, nullptr);
    if (rc < 0 || avi->fmt->pb->error < 0) {
        avi->failed = true;
        NoteError(*avi, rc);
    } else {
        avi->headerOk = true;
    }
    return !avi->failed;
}

int WriteChunk(avi_t* avi, AVStream* st, const char* data, long bytes, int64_t pts, int64_t duration, bool key)
{
    AVPacket* pkt = avi->packet;
    av_packet_unref(pkt);
    pkt->data = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
    pkt->size = int(bytes);
    pkt->stream_index = st->index;
    pkt->pts = pkt->dts = pts;
    pkt->duration = duration;
    pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
    // Timestamps are already in the stream's own units; av_write_frame writes in call order.
    int rc = av_write_frame(avi->fmt, pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    // The muxer refuses a packet it cannot take (an H.264 stream that does not start with a start
    // code) before it writes a byte: the file goes on.
    if (rc == AVERROR_INVALIDDATA && avi->fmt->pb->error >= 0) return -1;
    if (rc < 0 || avi->fmt->pb->error < 0) {
        avi->failed = true;
        NoteError(*avi, rc);
        return -1;
    }
    return 0;
}

bool Writable(const avi_t* avi) { return avi && avi->fmt && !avi->failed; }

}  // namespace

avi_t* AVI_open_output_file(const char* filename) { return AVI_open_output_file(filename, 1); }

avi_t* AVI_open_output_file(const char* filename, int replaceAgreed)
{
    if (!filename || !*filename) return nullptr;
    avi_t* avi = new (std::nothrow) avi_t;
    if (!avi) return nullptr;
    if (!muxer::OpenOutput(*avi, "avi", filename, replaceAgreed, targetfile::Access::WriteOnly)) {
        const int error = errno;
        muxer::FreeOutput(*avi);
        delete avi;
        errno = error;
        return nullptr;
    }
    // Chunks go out a full buffer at a time, not one write to the file per chunk.
    avi->fmt->flush_packets = 0;
    return avi;
}

int AVI_set_video(avi_t* avi, int width, int height, double fps, const char* compressor)
{
    if (!Writable(avi) || avi->headerWritten) return -1;
    if (width <= 0 || height <= 0 || !compressor || std::strlen(compressor) < 4) return -1;
    const uint32_t tag = MKTAG(compressor[0], compressor[1], compressor[2], compressor[3]);
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecID id = av_codec_get_id(tables, tag);
    if (id == AV_CODEC_ID_NONE) return -1;
    if (!std::isfinite(fps) || fps <= 0) fps = kFallbackFps;
    AVRational rate = av_d2q(fps, 1000000);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    avi->hasVideo = true;
    avi->width = width;
    avi->height = height;
    avi->frameRate = rate;
    avi->videoCodec = id;
    avi->videoTag = tag;
    return 0;
}

int AVI_set_audio(avi_t* avi, int channels, long rate, int bits, int format, long /*mp3rate*/)
{
    if (!Writable(avi) || avi->headerWritten) return -1;
    if (channels == 0 || format == 0) {
        avi->hasAudio = false;
        return 0;
    }
    if (format != 1 || channels < 0 || channels > 8 || rate <= 0 || rate > 1000000 || (bits != 8 && bits != 16))
        return -1;
    avi->hasAudio = true;
    avi->channels = channels;
    avi->sampleRate = int(rate);
    avi->bits = bits;
    return 0;
}

int AVI_write_frame(avi_t* avi, const char* data, long bytes, int keyframe)
{
    if (!Writable(avi) || bytes < 0 || bytes > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || (bytes > 0 && !data))
        return -1;
    if (!WriteHeader(avi) || !avi->video) return -1;
    const int64_t n = avi->videoChunks;
    if (WriteChunk(avi, avi->video, data, bytes, n, 1, keyframe != 0) < 0) return -1;
    avi->videoChunks = n + 1;
    return 0;
}

int AVI_write_audio(avi_t* avi, const char* data, long bytes)
{
    if (!Writable(avi) || bytes < 0 || bytes > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || (bytes > 0 && !data))
        return -1;
    if (!WriteHeader(avi) || !avi->audio) return -1;
    const int64_t align = std::max(avi->audio->codecpar->block_align, 1);
    // A last piece shorter than one sample (the sound of a damaged record) is left out: the muxer
    // refuses a chunk that is not a whole number of samples, which would end a good file.
    bytes -= long(bytes % align);
    if (bytes == 0) return 0;
    const int64_t pts = avi->audioBytes / align;
    if (WriteChunk(avi, avi->audio, data, bytes, pts, bytes / align, true) < 0) return -1;
    avi->audioBytes += bytes;
    return 0;
}

int AVI_failed(const avi_t* avi) { return !avi || !avi->fmt || avi->failed ? 1 : 0; }

int AVI_error(const avi_t* avi) { return avi ? avi->error : 0; }

int AVI_close(avi_t* avi) { return AVI_close_with_error(avi, nullptr); }

int AVI_close_with_error(avi_t* avi, int* error)
{
    if (error) *error = 0;
    if (!avi) return -1;
    int rc = 0;
    if (avi->fmt) {
        if (!WriteHeader(avi)) rc = -1;
        // The trailer writes the index and fixes the header's sizes; after a failed chunk the
        // file is cut short anyway, but the index still helps a reader.
        if (avi->headerOk) {
            const int trailer = av_write_trailer(avi->fmt);
            if (trailer < 0) {
                rc = -1;
                NoteError(*avi, trailer);
            }
        }
        avio_flush(avi->fmt->pb);
        if (avi->fmt->pb->error < 0) {
            rc = -1;
            NoteError(*avi, avi->fmt->pb->error);
        }
        errno = 0;
        if (!CloseFile(*avi, rc == 0 && !avi->failed)) {
            rc = -1;
            NoteError(*avi, AVERROR(errno != 0 ? errno : EIO));
        }
    }
    muxer::FreeOutput(*avi);
    const bool failed = avi->failed;
    if (error) *error = avi->error;
    delete avi;
    return failed ? -1 : rc;
}

void AVI_abandon(avi_t* avi)
{
    if (!avi) return;
    muxer::FreeOutput(*avi);
    delete avi;
}
