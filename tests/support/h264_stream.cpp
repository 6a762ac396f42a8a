/*
 * Makes H.264 test streams with libx264 and decodes such streams into packed pictures. Both
 * directions follow libavcodec's send and receive pattern: one input goes in, Collect or Drain
 * takes whatever is ready, and a null input at the end brings out what the codec still holds. The
 * codec context, frame and packet are made once per call, reused for each picture and freed on
 * success and failure alike.
 */
#include "tests/support/h264_stream.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// A moving diagonal ramp with a bouncing block: enough motion for real predicted frames.
void PaintFrame(AVFrame* f, int index)
{
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = uint8_t((x + 2 * y + 3 * index) & 0xFF);
    // Both sides must be larger than 32, or the remainder has no valid divisor. At 64 x 48,
    // picture 5 puts the block at x = 35 % 32 = 3 and y = 25 % 16 = 9, so it stays inside the
    // picture.
    const int bx = (index * 7) % (f->width - 32), by = (index * 5) % (f->height - 32);
    for (int y = by; y < by + 32; ++y) std::memset(f->data[0] + y * f->linesize[0] + bx, 235, 32);
    for (int y = 0; y < f->height / 2; ++y)
        for (int x = 0; x < f->width / 2; ++x) {
            // The mask gives 0 to 63, so the chroma values stay between 96 and 159; this also
            // holds below, where y - index turns negative.
            f->data[1][y * f->linesize[1] + x] = uint8_t(128 + ((x + index) & 0x3F) - 32);
            f->data[2][y * f->linesize[2] + x] = uint8_t(128 + ((y - index) & 0x3F) - 32);
        }
}

void Collect(AVCodecContext* ctx, AVPacket* pkt, std::vector<H264Frame>* out)
{
    // One picture sent may give no packet yet or several at once. The loop ends when the encoder
    // wants more input, is fully flushed or reports an error.
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        H264Frame f;
        f.data.assign(pkt->data, pkt->data + pkt->size);
        f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        out->push_back(std::move(f));
        av_packet_unref(pkt);
    }
}

std::vector<uint8_t> PackYv12(const AVFrame* f)
{
    const int w = f->width, h = f->height;
    std::vector<uint8_t> out(size_t(w) * h * 3 / 2);
    uint8_t* p = out.data();
    // Copied row by row, because a row in the frame can be longer than the picture is wide. At 352
    // x 288 the result has 101376 + 2 * 25344 = 152064 bytes.
    for (int y = 0; y < h; ++y, p += w) std::memcpy(p, f->data[0] + y * f->linesize[0], w);
    for (int plane : {2, 1})
        for (int y = 0; y < h / 2; ++y, p += w / 2) std::memcpy(p, f->data[plane] + y * f->linesize[plane], w / 2);
    return out;
}

void Drain(AVCodecContext* ctx, AVFrame* frame, std::vector<std::vector<uint8_t>>* out)
{
    while (avcodec_receive_frame(ctx, frame) == 0) {
        out->push_back(PackYv12(frame));
        av_frame_unref(frame);
    }
}

}  // namespace

std::vector<H264Frame> MakeH264Stream(const H264StreamOptions& o)
{
    std::vector<H264Frame> out;
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are of no use in tests
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    bool ok = ctx && frame && pkt;
    if (ok) {
        ctx->width = o.width;
        ctx->height = o.height;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = AVRational{1, o.fps};
        ctx->framerate = AVRational{o.fps, 1};
        ctx->gop_size = o.gop;
        // Without B frames the packets come out in display order, so packet i belongs to picture
        // i.
        ctx->max_b_frames = 0;
        ctx->thread_count = o.threads;
        av_opt_set(ctx->priv_data, "preset", o.preset, 0);
        // With scene cut detection off, a sudden change in the picture brings no extra key frame,
        // and the key frames keep to the gop distance.
        const std::string params = "slices=" + std::to_string(o.slices) + ":sliced-threads=0:scenecut=0";
        av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
        ok = avcodec_open2(ctx, codec, nullptr) == 0;
    }
    if (ok) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = o.width;
        frame->height = o.height;
        ok = av_frame_get_buffer(frame, 0) == 0;
    }
    for (int i = 0; ok && i < o.frames; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer; painting into
        // it would change a picture not yet encoded.
        ok = av_frame_make_writable(frame) == 0;
        if (!ok) break;
        if (o.paint)
            o.paint(frame->data, frame->linesize, o.width, o.height, i);
        else
            PaintFrame(frame, i);
        // Counted in units of the time base, 1 / fps seconds, and must rise from picture to
        // picture.
        frame->pts = i;
        ok = avcodec_send_frame(ctx, frame) == 0;
        Collect(ctx, pkt, &out);
    }
    if (ok) {
        avcodec_send_frame(ctx, nullptr);
        Collect(ctx, pkt, &out);
    }
    // A partly encoded stream is dropped, so callers see either a finished one or none.
    if (!ok) out.clear();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<std::vector<uint8_t>> DecodeH264Reference(const std::vector<H264Frame>& frames)
{
    std::vector<std::vector<uint8_t>> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (ctx && frame && pkt && avcodec_open2(ctx, codec, nullptr) == 0) {
        for (const H264Frame& f : frames) {
            // Allocates zeroed padding behind the data as well, which the decoder needs because it
            // may read past the end.
            if (av_new_packet(pkt, int(f.data.size())) < 0) break;
            std::memcpy(pkt->data, f.data.data(), f.data.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            Drain(ctx, frame, &out);
        }
        avcodec_send_packet(ctx, nullptr);
        Drain(ctx, frame, &out);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}
