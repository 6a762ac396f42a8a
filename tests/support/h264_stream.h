// H.264 test streams made at test time with libavcodec's libx264 encoder, and libavcodec's own
// decode of them as the reference picture source.
#pragma once

#include <cstdint>
#include <vector>

struct H264StreamOptions {
    int width = 352;
    int height = 288;
    int frames = 50;
    int slices = 1;      // slices per picture
    int gop = 25;        // key frame every `gop` frames
    int fps = 25;
    const char* preset = "veryfast";
};

struct H264Frame {
    std::vector<uint8_t> data;  // one access unit in byte-stream form
    bool key = false;           // starts with the parameter sets; stored as frame type 3
};

// The encoded frames in decoding order (no B frames, so also display order); empty on failure.
std::vector<H264Frame> MakeH264Stream(const H264StreamOptions& options);

// libavcodec's plain decode of the frames: one picture per frame, each packed as Y, then Cr, then Cb.
std::vector<std::vector<uint8_t>> DecodeH264Reference(const std::vector<H264Frame>& frames);
