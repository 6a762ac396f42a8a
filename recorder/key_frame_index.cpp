#include "recorder/key_frame_index.h"

#include "platform/fd_io.h"
#include "platform/little_endian.h"
#include "recorder/custommp4_layout.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ReadOnlyFile {
    explicit ReadOnlyFile(const char* path) : fd(fdio::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW)) {}
    ~ReadOnlyFile()
    {
        if (fd >= 0) ::close(fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool ReadAt(int64_t pos, void* buffer, size_t length) const
    {
        return pos >= 0 && fdio::ReadAt(fd, buffer, length, uint64_t(pos));
    }
    const int fd;
};

// Entries read per file access.
constexpr uint32_t kEntriesPerChunk = 1024;

}  // namespace

int ReadKeyFrameIndex(const char* path, int64_t base, KeyFrameIndex* index, const StopQuery& stopped)
{
    if (!path || !*path || !index || base < 0) return -1;
    const ReadOnlyFile file(path);
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return -1;
    const int64_t fileSize = st.st_size;

    uint8_t word[4];
    if (!file.ReadAt(base + kSegmentCountPos, word, sizeof word)) return -1;
    const uint32_t segmentCount = le::u32(word);
    index->clear();

    std::vector<uint8_t> chunk(size_t(kEntriesPerChunk) * kVideoIndexEntrySize);
    int64_t segmentPos = base + kFirstSegmentPos;
    for (uint32_t s = 0; s < segmentCount; ++s) {
        if (stopped && stopped()) return 0;
        uint8_t header[kmdatSegmentObjectSize];
        if (!file.ReadAt(segmentPos, header, sizeof header)) return -1;
        mdatSegmentObject segment;
        custommp4_decode(header, segment);
        // A segment without video entries ends the index, as does one that would not move us forward.
        if (segment.video_count == 0 || segment.segment_size < kmdatSegmentObjectSize) return -1;

        // Only entries that lie inside the file are read, however large the stored count is.
        const int64_t entriesPos = segmentPos + kmdatSegmentObjectSize;
        const int64_t fitting = std::max<int64_t>(0, (fileSize - entriesPos) / kVideoIndexEntrySize);
        const uint32_t count = uint32_t(std::min<int64_t>(segment.video_count, fitting));
        if (count < segment.video_count) return -1;
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = std::min(kEntriesPerChunk, count - done);
            if (!file.ReadAt(entriesPos + int64_t(done) * kVideoIndexEntrySize, chunk.data(),
                             size_t(n) * kVideoIndexEntrySize))
                return -1;
            for (uint32_t i = 0; i < n; ++i) {
                if (stopped && stopped()) return 0;
                VideoIndexEntry entry;
                custommp4_decode(chunk.data() + size_t(i) * kVideoIndexEntrySize, entry);
                if (entry.frame_type >= kFrameTypeKey) index->push_back(entry.timestamp);
            }
            done += n;
        }
        segmentPos += segment.segment_size;
        if (s + 1 < segmentCount && segmentPos + int64_t(kmdatSegmentObjectSize) > fileSize) return -1;
    }
    return 0;
}

int FindKeyFrameIndex(uint32_t timestamp, const KeyFrameIndex* index)
{
    if (!index || index->empty()) return -1;
    int64_t lo = 0, hi = int64_t(index->size()) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const uint32_t at = (*index)[size_t(mid)];
        if (timestamp < at) hi = mid - 1;
        else if (timestamp > at) lo = mid + 1;
        else return int(mid);
    }
    return -1;
}

void NextFastForwardStep(const KeyFrameIndex* index, uint32_t d, float p, FastForwardCursor* cursor,
                         uint32_t tick)
{
    cursor->interval = 0;
    const size_t entries = index ? index->size() : 0;
    for (size_t i = size_t(d) + 1; i < entries; ++i) {
        cursor->to = uint32_t(i);
        cursor->from = d;
        cursor->interval = uint32_t(float((*index)[i] - (*index)[d]) / p);
        if (cursor->interval >= 8) break;  // steps of 7 ms or less are skipped
    }
    cursor->startTick = tick;
    cursor->phase = 1;
}

int ReadVideoFrameAtSpeed(int e, VideoFrameSource& source, const KeyFrameIndex* index, uint8_t* buffer,
                          FrameInfo* info, FastForwardCursor* cursor, PlayClock& clock, const StopQuery& stopped)
{
    if (!buffer || !info || !cursor) return -1;
    auto read = [&]() {
        uint32_t ts = 0, duration = 0;
        uint8_t type = 0;
        const int n = source.ReadVideoFrame(buffer, &ts, &duration, &type);
        if (n <= 0) return false;
        *info = FrameInfo{n, ts, duration, type};
        return true;
    };
    if (e <= 0) return read() ? 0 : -1;

    const float p = float(1u << std::min(e, 30));
    const size_t entries = index ? index->size() : 0;
    bool seeked = false;
    for (;;) {
        if (stopped && stopped()) return -1;
        if (!read()) return -1;
        const bool key = info->frameType >= kFrameTypeKey;
        const bool toValid = cursor->to < entries;
        const bool due = cursor->interval != 0 && clock.TickMs() - cursor->startTick > cursor->interval;

        if (due && cursor->phase >= 2) {
            // Due: show the step's target key frame.
            if (toValid && info->timestamp == (*index)[cursor->to]) {
                if (key) NextFastForwardStep(index, cursor->to, p, cursor, clock.TickMs());
                return 0;
            }
            if (toValid && !seeked) {
                // A window that fell behind (a busy machine) aims at the entry its wall time has reached,
                // so that it keeps the speed instead of showing every step late.
                const float reached = float(clock.TickMs() - cursor->startTick) * p;
                while (cursor->to + 1 < entries && cursor->to + 1 > cursor->from &&
                       float((*index)[cursor->to + 1] - (*index)[cursor->from]) <= reached)
                    ++cursor->to;
                source.SeekToTimeStamp((*index)[cursor->to]);
                seeked = true;
                continue;
            }
            // The seek did not land on the entry (or there is none): give the step up rather than seek
            // again and again; the frame just read starts afresh below.
            cursor->interval = 0;
        }

        if (cursor->interval == 0) {
            if (!key) return 0;
            const int d = FindKeyFrameIndex(info->timestamp, index);
            if (d < 0) continue;  // a key frame the index does not know is dropped
            NextFastForwardStep(index, uint32_t(d), p, cursor, clock.TickMs());
            return 0;
        }
        if (!due) {
            // Not yet due: frames between key frames play on; key frames restart the step.
            if (!key) {
                ++cursor->phase;
                return 0;
            }
            // The step's own target starts the next step. A key frame short of it (read on the way to a
            // jump of many entries) plays like a frame between, so that the jump is not given up.
            if (toValid && info->timestamp == (*index)[cursor->to]) {
                NextFastForwardStep(index, cursor->to, p, cursor, clock.TickMs());
                return 0;
            }
            if (toValid && info->timestamp < (*index)[cursor->to]) {
                ++cursor->phase;
                return 0;
            }
            const int d = FindKeyFrameIndex(info->timestamp, index);
            if (d < 0) continue;
            NextFastForwardStep(index, uint32_t(d), p, cursor, clock.TickMs());
            return 0;
        }
        // Due, first turn: jump ahead 2^e entries (64 at the top speed), at most to the last one.
        uint32_t n = e == 5 ? 64 : uint32_t(p);
        const uint32_t left = toValid ? uint32_t(entries - cursor->to - 1) : 0;
        n = std::min(n, left);
        if (toValid) {
            cursor->to += n;
            cursor->interval = uint32_t(float((*index)[cursor->to] - (*index)[cursor->from]) / p);
        } else {
            cursor->interval = 0;
        }
        ++cursor->phase;
        return 0;
    }
}
