// H.264 test streams made at test time with libavcodec's libx264 encoder, and libavcodec's own
// decode of them as the reference picture source.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct H264StreamOptions {
    int width = 352;
    int height = 288;
    int frames = 50;
    int slices = 1;      // slices per picture
    int gop = 25;        // key frame every `gop` frames
    int fps = 25;
    const char* preset = "veryfast";
    int threads = 1;
    // Paints picture `index` (planes Y, U, V of a width x height 4:2:0 picture) instead of the built-in
    // moving ramp; used by the demo-medium maker to burn in the channel and the time.
    using Paint = std::function<void(uint8_t* const planes[3], const int linesizes[3], int width, int height, int index)>;
    Paint paint = nullptr;
};

struct H264Frame {
    std::vector<uint8_t> data;  // one access unit in byte-stream form
    bool key = false;           // starts with the parameter sets; stored as frame type 3
};

// The encoded frames in decoding order (no B frames, so also display order); empty on failure.
std::vector<H264Frame> MakeH264Stream(const H264StreamOptions& options);

// libavcodec's plain decode of the frames: one picture per frame, each packed as Y, then Cr, then Cb.
std::vector<std::vector<uint8_t>> DecodeH264Reference(const std::vector<H264Frame>& frames);
