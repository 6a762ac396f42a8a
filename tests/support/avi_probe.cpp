/*
 * Runs ffprobe and ffmpeg through the shell and turns their text output into values a test can
 * compare. Read asks twice: the first answer describes the streams and ties each index to the
 * video or audio part of the result, and the second adds up the packets under those indexes. Paths
 * are quoted before they enter a command.
 */
#include "tests/support/avi_probe.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace avi_probe {

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
        // quote added and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string Run(const std::string& command, bool withStderr)
{
    // Messages that are not asked for are discarded, so they cannot mix with the values to be
    // parsed.
    std::string cmd = command + (withStderr ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

namespace {

// One line of ffprobe's compact output ("key=value|key=value") as a map.
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) {
        size_t eq = part.find('=');
        // Splits at the first equals sign only, so a value may contain more of them; parts without
        // one are dropped.
        if (eq != std::string::npos) f[part.substr(0, eq)] = part.substr(eq + 1);
    }
    return f;
}

// Reads "30000/1001" as about 29.97 and a plain number as it stands; a zero denominator, as in
// "0/0", gives 0.
double Ratio(const std::string& s)
{
    size_t slash = s.find('/');
    if (slash == std::string::npos) return std::atof(s.c_str());
    double den = std::atof(s.c_str() + slash + 1);
    return den == 0 ? 0 : std::atof(s.substr(0, slash).c_str()) / den;
}

}  // namespace

Probe Read(const std::string& path)
{
    Probe probe;
    const std::string streams = Run(
        "ffprobe -v error -show_entries stream=index,codec_type,codec_name,codec_tag_string,width,height,"
        "avg_frame_rate,sample_rate,channels -of compact=p=0 " + Quote(path));
    // Points into the probe being filled, so the packet pass below adds to the same streams.
    std::map<int, Stream*> byIndex;
    std::stringstream lines(streams);
    std::string line;
    while (std::getline(lines, line)) {
        auto f = Fields(line);
        if (!f.count("codec_type")) continue;
        Stream* s = nullptr;
        if (f["codec_type"] == "video") { s = &probe.video; probe.hasVideo = true; }
        else if (f["codec_type"] == "audio") { s = &probe.audio; probe.hasAudio = true; }
        else continue;
        probe.ok = true;
        // A key that ffprobe left out reads as empty text, and the numbers below then become 0,
        // such as the width of an audio stream.
        s->codec = f["codec_name"];
        s->tag = f["codec_tag_string"];
        s->width = std::atoi(f["width"].c_str());
        s->height = std::atoi(f["height"].c_str());
        s->frameRate = Ratio(f["avg_frame_rate"]);
        s->sampleRate = std::atoi(f["sample_rate"].c_str());
        s->channels = std::atoi(f["channels"].c_str());
        byIndex[std::atoi(f["index"].c_str())] = s;
    }
    // Without the parser, the key flags are the ones the file's index stores, not the bitstream's.
    const std::string packets =
        Run("ffprobe -v error -fflags +noparse+nofillin -show_entries packet=stream_index,size,flags -of compact=p=0 " + Quote(path));
    std::stringstream plines(packets);
    while (std::getline(plines, line)) {
        auto f = Fields(line);
        auto it = byIndex.find(std::atoi(f["stream_index"].c_str()));
        if (!f.count("stream_index") || it == byIndex.end()) continue;
        it->second->packets++;
        it->second->bytes += std::atoll(f["size"].c_str());
        // ffprobe puts K first for a key packet; the emptiness test guards the look at the first
        // character.
        it->second->keyFlags.push_back(!f["flags"].empty() && f["flags"][0] == 'K');
    }
    return probe;
}

int DecodedVideoFrames(const std::string& path)
{
    const std::string n = Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of csv=p=0 " + Quote(path));
    // Output that does not start with a digit gives -1, which keeps it apart from a stream with 0
    // decoded frames.
    return n.empty() || n[0] < '0' || n[0] > '9' ? -1 : std::atoi(n.c_str());
}

std::string DecodeErrors(const std::string& path)
{
    // The null target throws the decoded data away, so the error messages are what remains.
    return Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null -", true);
}

}  // namespace avi_probe
