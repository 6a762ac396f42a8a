// Reads an AVI file back with the outside tools (ffprobe, ffmpeg), so that what our writer produces is
// judged by a reader that is not ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avi_probe {

struct Stream {
    std::string codec;     // "h264", "pcm_u8", "pcm_s16le"
    std::string tag;       // codec_tag_string, e.g. "H264"
    int width = 0;
    int height = 0;
    double frameRate = 0;  // avg_frame_rate (video)
    int sampleRate = 0;
    int channels = 0;
    int packets = 0;
    int64_t bytes = 0;           // sum of the packet sizes
    std::vector<bool> keyFlags;  // one per packet, in file order, as the file's index says
};

struct Probe {
    bool ok = false;      // ffprobe read the file
    bool hasVideo = false;
    bool hasAudio = false;
    Stream video;
    Stream audio;
};

Probe Read(const std::string& path);

// What `ffmpeg -v error -i file -f null -` prints (empty for a clean file).
std::string DecodeErrors(const std::string& path);

// The video frames ffprobe decodes (`-count_frames`, nb_read_frames of the first video stream); -1 when
// it reads no video stream.
int DecodedVideoFrames(const std::string& path);

// Runs a shell command and gives its standard output (standard error too when `withStderr`).
std::string Run(const std::string& command, bool withStderr = false);

// Quotes a path for the shell.
std::string Quote(const std::string& s);

}  // namespace avi_probe
