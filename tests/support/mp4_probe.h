// Reads an MP4 file back with the outside tools (ffprobe), so that what our writer produces is judged
// by a reader that is not ours: its streams, each packet's time and key flag, the frames a decoder
// gets out of it, and the file's duration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp4_probe {

struct Stream {
    std::string codec;    // "h264", "aac"
    std::string profile;  // "LC" for AAC-LC
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int decodedFrames = 0;        // frames a decoder got out of the stream (ffprobe -count_frames)
    std::vector<int64_t> ptsMs;   // each packet's presentation time in ms, in file order
    std::vector<bool> keyFlags;   // each packet's key flag, as the file's index says
};

struct Probe {
    bool ok = false;  // ffprobe read the file
    bool hasVideo = false;
    bool hasAudio = false;
    int streams = 0;
    double durationS = 0;  // the container's duration
    std::string formatName;
    Stream video;
    Stream audio;
};

Probe Read(const std::string& path);

// The top-level boxes of the file in order ("ftyp", "moov", "mdat", ...): with the index at the front,
// "moov" comes before "mdat".
std::vector<std::string> TopLevelBoxes(const std::string& path);

}  // namespace mp4_probe
