// Outside H.264 decoder with a unit-by-unit contract: open with an event callback, feed one NAL unit
// (or one chunk of units) at a time into a caller-owned planar YUV 4:2:0 picture, close.
// Backed by libavcodec's h264 decoder (one thread, low delay, chunked input, no cropping).
#pragma once

#include <cstdint>

// Picture descriptor owned by the caller. The planes hold width x height (Y) and
// width x height / 4 (each chroma) bytes; the decoder never writes more than that, and fills what a
// smaller decoded picture does not cover with black.
struct DecoderPicture {
    int32_t width;
    int32_t height;
    int32_t reserved;  // always 0
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
};

struct avcdDecoder;

// Called with an event number and a data pointer; the decoder currently reports no events.
using avcdEventCallback = void (*)(int event, void* data);

// Result of avcdDecodeOneNal.
constexpr int AVCD_PICTURE_READY = 0;  // a picture is complete in the first descriptor's planes
constexpr int AVCD_FEED_AGAIN = 1;     // the same unit must be fed again
constexpr int AVCD_NO_PICTURE = 2;     // the unit was consumed, no picture yet
constexpr int AVCD_ERROR = -1;         // the unit could not be decoded

// Null when the decoder could not be set up.
avcdDecoder* avcdOpen(avcdEventCallback callback, void* userData);
// `unit` points at the unit's start code. `spare` is the caller's second plane set; it is not
// written. Y, Cb and Cr land in picture->y, ->cb, ->cr.
int avcdDecodeOneNal(avcdDecoder* decoder, const uint8_t* unit, int length, DecoderPicture* picture,
                     DecoderPicture* spare);
void avcdClose(avcdDecoder* decoder);
