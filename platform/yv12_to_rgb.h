// Colour conversion of one decoded picture (planar 4:2:0, ITU-R 601 studio range) into 32-bit
// blue-green-red-alpha pixels, backed by libswscale. One converter per play window; not thread-safe.
#pragma once

#include <cstdint>

struct SwsContext;

class Yv12ToRgb {
public:
    Yv12ToRgb() = default;
    ~Yv12ToRgb();
    Yv12ToRgb(const Yv12ToRgb&) = delete;
    Yv12ToRgb& operator=(const Yv12ToRgb&) = delete;

    // Converts a width x height picture given by its three planes (chroma planes width/2 x height/2,
    // rows packed) into `out`, whose rows are `outStride` bytes apart. False when the size is refused
    // (odd sizes included: their chroma rows are not width / 2 samples).
    bool Convert(const uint8_t* y, const uint8_t* cr, const uint8_t* cb, int width, int height,
                 uint8_t* out, int outStride);

private:
    SwsContext* m_context = nullptr;
};
