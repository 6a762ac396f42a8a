/*
 * Converts planar 4:2:0 pictures to 32-bit BGRA through libswscale, keeping one context that is
 * rebuilt only when the picture size changes.
 */
#include "platform/yv12_to_rgb.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

Yv12ToRgb::~Yv12ToRgb()
{
    sws_freeContext(m_context);
}

bool Yv12ToRgb::Convert(const uint8_t* y, const uint8_t* cr, const uint8_t* cb, int width, int height,
                        uint8_t* out, int outStride)
{
    // Each chroma plane has half the width and height, so both sizes must be even.
    if (!y || !cr || !cb || !out || width < 2 || height < 2 || (width | height) & 1 || outStride < width * 4) return false;
    // Same size in and out: only colour conversion, no scaling (the cell scales when it paints).
    m_context = sws_getCachedContext(m_context, width, height, AV_PIX_FMT_YUV420P, width, height,
                                     AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!m_context) return false;
    // The caller passes Cr before Cb, but YUV420P expects Cb first; without this swap the colours
    // would be wrong.
    const uint8_t* src[4] = {y, cb, cr, nullptr};
    const int srcStride[4] = {width, width / 2, width / 2, 0};
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStride[4] = {outStride, 0, 0, 0};
    return sws_scale(m_context, src, srcStride, 0, height, dst, dstStride) == height;
}
