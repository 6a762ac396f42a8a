#include "platform/avcdec.h"

#include "platform/diagnostics.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

struct avcdDecoder {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    avcdEventCallback callback = nullptr;
    void* userData = nullptr;
};

namespace {

// Copies the overlap of a strided source plane into a packed destWidth x destHeight plane; what the
// source does not cover (1072 coded lines in a 1080-line picture) is filled with `blank`, so a caller's
// buffer never shows what it held before.
void CopyPlane(uint8_t* dest, int destWidth, int destHeight, const uint8_t* src, int srcStride, int srcWidth,
               int srcHeight, uint8_t blank)
{
    const int cols = std::clamp(srcWidth, 0, destWidth);
    const int rows = std::clamp(srcHeight, 0, destHeight);
    if (cols == destWidth && srcStride == destWidth) {
        std::memcpy(dest, src, size_t(rows) * size_t(cols));
    } else {
        for (int r = 0; r < rows; ++r) {
            uint8_t* line = dest + size_t(r) * size_t(destWidth);
            std::memcpy(line, src + ptrdiff_t(r) * srcStride, size_t(cols));
            if (cols < destWidth) std::memset(line + cols, blank, size_t(destWidth - cols));
        }
    }
    if (rows < destHeight)
        std::memset(dest + size_t(rows) * size_t(destWidth), blank, size_t(destHeight - rows) * size_t(destWidth));
}

bool CopyFrame(const AVFrame* frame, DecoderPicture* picture)
{
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return false;
    if (!picture->y || !picture->cb || !picture->cr || picture->width <= 0 || picture->height <= 0) return false;
    const int w = picture->width, h = picture->height;
    CopyPlane(picture->y, w, h, frame->data[0], frame->linesize[0], frame->width, frame->height, 16);
    // Chroma planes hold w * h / 4 bytes; (w / 2) x (h / 2) never exceeds that.
    const int cw = w / 2, ch = h / 2;
    const int fcw = (frame->width + 1) / 2, fch = (frame->height + 1) / 2;
    CopyPlane(picture->cb, cw, ch, frame->data[1], frame->linesize[1], fcw, fch, 128);
    CopyPlane(picture->cr, cw, ch, frame->data[2], frame->linesize[2], fcw, fch, 128);
    return true;
}

// Takes one finished picture out of the decoder, if there is one.
int ReceivePicture(avcdDecoder* d, DecoderPicture* picture)
{
    const int r = avcodec_receive_frame(d->context, d->frame);
    if (r < 0) return AVCD_NO_PICTURE;
    const bool copied = CopyFrame(d->frame, picture);
    av_frame_unref(d->frame);
    return copied ? AVCD_PICTURE_READY : AVCD_ERROR;
}

}  // namespace

avcdDecoder* avcdOpen(avcdEventCallback callback, void* userData)
{
    diagnostics::RouteCodecLog();  // damaged input makes the decoder talk; keep it off stderr
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return nullptr;
    auto* d = new (std::nothrow) avcdDecoder;
    if (!d) return nullptr;
    d->callback = callback;
    d->userData = userData;
    d->context = avcodec_alloc_context3(codec);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (d->context && d->packet && d->frame) {
        d->context->thread_count = 1;
        d->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        d->context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
        d->context->apply_cropping = 0;
        if (avcodec_open2(d->context, codec, nullptr) == 0) return d;
    }
    avcdClose(d);
    return nullptr;
}

int avcdDecodeOneNal(avcdDecoder* d, const uint8_t* unit, int length, DecoderPicture* picture, DecoderPicture*)
{
    if (!d || !unit || length <= 0 || !picture) return AVCD_ERROR;
    // Copied into a padded packet: libavcodec's bit readers may look past the end of the input.
    if (av_new_packet(d->packet, length) < 0) return AVCD_ERROR;
    std::memcpy(d->packet->data, unit, size_t(length));
    int r = avcodec_send_packet(d->context, d->packet);
    int result = AVCD_NO_PICTURE;
    if (r == AVERROR(EAGAIN)) {
        // A finished picture is still waiting: hand it out, then the unit is accepted.
        result = ReceivePicture(d, picture);
        r = avcodec_send_packet(d->context, d->packet);
        av_packet_unref(d->packet);
        return r < 0 && result != AVCD_PICTURE_READY ? AVCD_ERROR : result;
    }
    av_packet_unref(d->packet);
    if (r < 0) return AVCD_ERROR;
    return ReceivePicture(d, picture);
}

void avcdClose(avcdDecoder* d)
{
    if (!d) return;
    avcodec_free_context(&d->context);
    av_packet_free(&d->packet);
    av_frame_free(&d->frame);
    delete d;
}
