/*
 * Runs ffprobe over a file three times, for the streams, the container and the packets, and
 * gathers its text output into one Probe. The stream pass has to come first, because it builds the
 * index table by which the packet pass finds the stream each packet belongs to. The box listing
 * uses no outside tool: it hops from header to header through the file's own bytes.
 */
#include "tests/support/mp4_probe.h"

#include "tests/support/avi_probe.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace mp4_probe {

namespace {

// One line of ffprobe's compact output ("key=value|key=value") as a map.
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) {
        const size_t eq = part.find('=');
        // Splits at the first '=' only, so a value may hold further ones; a part without any is
        // dropped.
        if (eq != std::string::npos) f[part.substr(0, eq)] = part.substr(eq + 1);
    }
    return f;
}

std::vector<std::map<std::string, std::string>> Lines(const std::string& text)
{
    std::vector<std::map<std::string, std::string>> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(Fields(line));
    return lines;
}

}  // namespace

Probe Read(const std::string& path)
{
    using avi_probe::Quote;
    using avi_probe::Run;
    Probe probe;
    // Maps ffprobe's stream index to the member of `probe` that describes it. The pointers go into
    // the local `probe`, so they serve only until it is returned.
    std::map<int, Stream*> byIndex;
    for (auto& f : Lines(Run("ffprobe -v error -count_frames -show_entries stream=index,codec_type,codec_name,"
                             "profile,width,height,sample_rate,channels,nb_read_frames -of compact=p=0 " +
                             Quote(path)))) {
        if (!f.count("codec_type")) continue;
        // Counted before the kind is looked at, so a stream that is neither video nor audio still
        // shows in the total.
        ++probe.streams;
        Stream* s = nullptr;
        if (f["codec_type"] == "video") {
            s = &probe.video;
            probe.hasVideo = true;
        } else if (f["codec_type"] == "audio") {
            s = &probe.audio;
            probe.hasAudio = true;
        } else {
            continue;
        }
        probe.ok = true;
        s->codec = f["codec_name"];
        s->profile = f["profile"];
        // A key that ffprobe did not print reads as an empty text and becomes 0, which is how an
        // audio stream keeps width 0.
        s->width = std::atoi(f["width"].c_str());
        s->height = std::atoi(f["height"].c_str());
        s->sampleRate = std::atoi(f["sample_rate"].c_str());
        s->channels = std::atoi(f["channels"].c_str());
        s->decodedFrames = std::atoi(f["nb_read_frames"].c_str());
        byIndex[std::atoi(f["index"].c_str())] = s;
    }
    for (auto& f : Lines(Run("ffprobe -v error -show_entries format=duration,format_name -of compact=p=0 " + Quote(path)))) {
        if (!f.count("duration")) continue;
        probe.durationS = std::atof(f["duration"].c_str());
        probe.formatName = f["format_name"];
    }
    for (auto& f : Lines(Run("ffprobe -v error -show_entries packet=stream_index,pts_time,flags -of compact=p=0 " +
                             Quote(path)))) {
        if (!f.count("stream_index")) continue;
        const auto it = byIndex.find(std::atoi(f["stream_index"].c_str()));
        if (it == byIndex.end()) continue;
        // Rounded, not cut off: 0.041667 s becomes 42 ms, not 41.
        it->second->ptsMs.push_back(std::llround(std::atof(f["pts_time"].c_str()) * 1000.0));
        it->second->keyFlags.push_back(!f["flags"].empty() && f["flags"][0] == 'K');
    }
    return probe;
}

std::vector<std::string> TopLevelBoxes(const std::string& path)
{
    std::vector<std::string> boxes;
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const uint64_t size = uint64_t(in.tellg());
    uint64_t at = 0;
    // A box header takes at least 8 bytes; the cap of 64 boxes bounds the walk through a damaged
    // file.
    while (at + 8 <= size && boxes.size() < 64) {
        unsigned char head[16] = {};
        in.seekg(std::streamoff(at));
        in.read(reinterpret_cast<char*>(head), 16);
        // The length is big-endian and counts the header too: bytes 00 00 00 20 mean 32. A 1 says
        // that the real length follows the name as 64 bits, a 0 that the box runs to the end of
        // the file.
        uint64_t length = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
        if (length == 1) {
            length = 0;
            for (int i = 8; i < 16; ++i) length = length << 8 | head[i];
        } else if (length == 0) {
            length = size - at;
        }
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        // A length below 8 cannot even cover the header, and 0 would keep the walk on the spot.
        // The name is already listed by then.
        if (length < 8) break;
        at += length;
    }
    return boxes;
}

}  // namespace mp4_probe
