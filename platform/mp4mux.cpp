#include "platform/mp4mux.h"

#include "platform/aac_encoder.h"
#include "platform/avio_fd.h"
#include "platform/muxer_output.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

// The streams are only described until the first write; libavformat needs all of them before it
// writes the header, so the description waits here.
// The file is opened for reading too: the muxer reads it back at the end, through a context of ours.
struct mp4_t : muxer::Output {

    bool hasVideo = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> parameterSets;  // SPS and PPS units in byte-stream form

    bool hasAudio = false;
    AacEncoder audio;

    bool headerWritten = false;  // tried: the streams can no longer change
    bool headerOk = false;
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    int64_t lastVideoTime = INT64_MIN;
};

namespace {

constexpr AVRational kMilliseconds{1, 1000};
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;

// The start of the next start code (00 00 01) at or after `from`, or `bytes` when there is none.
long NextStartCode(const uint8_t* data, long bytes, long from)
{
    for (long i = from; i + 2 < bytes; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return bytes;
}

bool StartsWithStartCode(const uint8_t* data, long bytes)
{
    if (bytes >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
    return bytes >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

// The sequence and picture parameter sets of a byte-stream frame, each behind a four-byte start code:
// what the file's decoder configuration is made of. Empty unless both are there.
std::vector<uint8_t> ParameterSetsOf(const uint8_t* data, long bytes)
{
    std::vector<uint8_t> sets;
    bool sps = false, pps = false;
    for (long at = NextStartCode(data, bytes, 0); at < bytes;) {
        const long unit = at + 3;
        long end = NextStartCode(data, bytes, unit);
        const long next = end;
        while (end > unit && data[end - 1] == 0) --end;  // the zero that opens a four-byte start code
        if (end > unit) {
            const uint8_t type = data[unit] & 0x1F;
            if (type == kNalSps || type == kNalPps) {
                static const uint8_t kStartCode[] = {0, 0, 0, 1};
                sets.insert(sets.end(), kStartCode, kStartCode + 4);
                sets.insert(sets.end(), data + unit, data + end);
                (type == kNalSps ? sps : pps) = true;
            }
        }
        at = next;
    }
    if (!sps || !pps) sets.clear();
    return sets;
}

// The muxer reads the finished file back once, to move its index to the front: through our own
// descriptor, never by opening the path again.
int OpenForReading(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** /*options*/)
{
    auto* mp4 = static_cast<mp4_t*>(s->opaque);
    if ((flags & AVIO_FLAG_WRITE) || !mp4 || !url || !s->url || std::strcmp(url, s->url) != 0) return AVERROR(EPERM);
    *pb = avio_fd::OpenReader(mp4->target.Fd());
    return *pb ? 0 : AVERROR(ENOMEM);
}

int CloseReader(AVFormatContext* /*s*/, AVIOContext* pb)
{
    avio_fd::Free(&pb);
    return 0;
}

void FreeHandle(mp4_t* mp4)
{
    muxer::FreeOutput(*mp4);
    delete mp4;
}

bool Fail(mp4_t* mp4, int averror)
{
    mp4->failed = true;
    muxer::NoteError(*mp4, averror);
    return false;
}

bool AddVideoStream(mp4_t* mp4)
{
    AVStream* st = mp4->video = avformat_new_stream(mp4->fmt, nullptr);
    if (!st) return false;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = mp4->width;
    par->height = mp4->height;
    const size_t n = mp4->parameterSets.size();
    par->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::memcpy(par->extradata, mp4->parameterSets.data(), n);
    par->extradata_size = int(n);
    st->time_base = kMilliseconds;
    return true;
}

bool AddSoundStream(mp4_t* mp4)
{
    AVStream* st = mp4->sound = avformat_new_stream(mp4->fmt, nullptr);
    if (!st) return false;
    const auto* context = static_cast<const AVCodecContext*>(mp4->audio.Context());
    if (avcodec_parameters_from_context(st->codecpar, context) < 0) return false;
    st->time_base = context->time_base;
    return true;
}

bool WriteHeader(mp4_t* mp4)
{
    if (mp4->headerWritten) return !mp4->failed;
    mp4->headerWritten = true;  // one try only: a failed header cannot be written again
    if (!mp4->hasVideo && !mp4->hasAudio) return Fail(mp4, 0);  // no stream: no file to make
    if (mp4->hasVideo && !AddVideoStream(mp4)) return Fail(mp4, 0);
    if (mp4->hasAudio && !AddSoundStream(mp4)) return Fail(mp4, 0);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(mp4->fmt, &options);
    av_dict_free(&options);
    if (rc < 0 || mp4->fmt->pb->error < 0) return Fail(mp4, rc);
    mp4->headerOk = true;
    return true;
}

// Hands one packet to the muxer, which interleaves the streams by time. `data` is copied.
bool WritePacket(mp4_t* mp4, AVStream* st, const uint8_t* data, int size, int64_t pts, int64_t duration,
                 AVRational timeBase, bool key)
{
    AVPacket* pkt = mp4->packet;
    av_packet_unref(pkt);
    pkt->data = const_cast<uint8_t*>(data);
    pkt->size = size;
    pkt->stream_index = st->index;
    pkt->pts = pkt->dts = pts;
    pkt->duration = duration;
    pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(pkt, timeBase, st->time_base);
    const int rc = av_interleaved_write_frame(mp4->fmt, pkt);
    av_packet_unref(pkt);
    if (rc < 0 || mp4->fmt->pb->error < 0) return Fail(mp4, rc);
    return true;
}

AacEncoder::Sink SoundSink(mp4_t* mp4)
{
    return [mp4](const AacEncoder::Packet& p) {
        const auto* context = static_cast<const AVCodecContext*>(mp4->audio.Context());
        return WritePacket(mp4, mp4->sound, p.data, p.size, p.pts, p.duration, context->time_base, true);
    };
}

bool Writable(const mp4_t* mp4) { return mp4 && mp4->fmt && !mp4->failed; }

}  // namespace

mp4_t* MP4_open_output_file(const char* filename) { return MP4_open_output_file(filename, 1); }

mp4_t* MP4_open_output_file(const char* filename, int replaceAgreed)
{
    if (!filename || !*filename) return nullptr;
    auto* mp4 = new (std::nothrow) mp4_t;
    if (!mp4) return nullptr;
    if (!muxer::OpenOutput(*mp4, "mp4", filename, replaceAgreed, targetfile::Access::ReadWrite)) {
        const int error = errno;
        FreeHandle(mp4);
        errno = error;
        return nullptr;
    }
    // Packets go out a full buffer at a time, not one write to the file each.
    mp4->fmt->flush_packets = 0;
    mp4->fmt->opaque = mp4;
    mp4->fmt->io_open = OpenForReading;
    mp4->fmt->io_close2 = CloseReader;
    return mp4;
}

int MP4_set_video(mp4_t* mp4, int width, int height, const uint8_t* parameterSets, long bytes)
{
    if (!Writable(mp4) || mp4->headerWritten || width <= 0 || height <= 0 || !parameterSets || bytes <= 0) return -1;
    std::vector<uint8_t> sets = ParameterSetsOf(parameterSets, bytes);
    if (sets.empty()) return -1;
    mp4->hasVideo = true;
    mp4->width = width;
    mp4->height = height;
    mp4->parameterSets = std::move(sets);
    return 0;
}

int MP4_set_audio(mp4_t* mp4, int channels, long rate, int bits)
{
    if (!Writable(mp4) || mp4->headerWritten || mp4->hasAudio) return -1;
    if (rate <= 0 || rate > INT32_MAX || !mp4->audio.Open(channels, int(rate), bits)) return -1;
    mp4->hasAudio = true;
    return 0;
}

int MP4_write_video(mp4_t* mp4, const uint8_t* data, long bytes, int64_t timeMs, int64_t durationMs, int keyframe)
{
    if (!Writable(mp4) || !data || bytes <= 0 || bytes > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return -1;
    if (!StartsWithStartCode(data, bytes) || timeMs <= mp4->lastVideoTime || durationMs < 0) return -1;
    if (!WriteHeader(mp4) || !mp4->video) return -1;
    if (!WritePacket(mp4, mp4->video, data, int(bytes), timeMs, durationMs, kMilliseconds, keyframe != 0)) return -1;
    mp4->lastVideoTime = timeMs;
    return 0;
}

int MP4_write_audio(mp4_t* mp4, const uint8_t* data, long bytes)
{
    if (!Writable(mp4) || bytes < 0 || (bytes > 0 && !data)) return -1;
    if (!WriteHeader(mp4) || !mp4->sound) return -1;
    if (!mp4->audio.Write(data, bytes, SoundSink(mp4))) {
        if (!mp4->failed) Fail(mp4, 0);  // the encoder itself failed
        return -1;
    }
    return 0;
}

int MP4_failed(const mp4_t* mp4) { return !mp4 || !mp4->fmt || mp4->failed ? 1 : 0; }

int MP4_error(const mp4_t* mp4) { return mp4 ? mp4->error : 0; }

int MP4_close(mp4_t* mp4) { return MP4_close_with_error(mp4, nullptr); }

int MP4_close_with_error(mp4_t* mp4, int* error)
{
    if (error) *error = 0;
    if (!mp4) return -1;
    int rc = 0;
    if (mp4->fmt) {
        if (!WriteHeader(mp4)) rc = -1;
        if (mp4->headerOk && !mp4->failed && mp4->sound && !mp4->audio.Finish(SoundSink(mp4))) {
            if (!mp4->failed) Fail(mp4, 0);
        }
        // The trailer writes the index and moves it to the front; after a failed write the file is
        // cut short anyway.
        if (mp4->headerOk && !mp4->failed) {
            const int trailer = av_write_trailer(mp4->fmt);
            if (trailer < 0) Fail(mp4, trailer);
        }
        if (mp4->fmt->pb) {
            avio_flush(mp4->fmt->pb);
            if (mp4->fmt->pb->error < 0) Fail(mp4, mp4->fmt->pb->error);
        }
        errno = 0;
        if (!muxer::CloseFile(*mp4, !mp4->failed && rc == 0)) Fail(mp4, AVERROR(errno != 0 ? errno : EIO));
    }
    const bool failed = mp4->failed || rc != 0;
    if (error) *error = mp4->error;
    FreeHandle(mp4);
    return failed ? -1 : 0;
}

void MP4_abandon(mp4_t* mp4)
{
    if (mp4) FreeHandle(mp4);
}
