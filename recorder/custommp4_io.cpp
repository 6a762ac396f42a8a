#include "recorder/custommp4_io.h"

#include "platform/diagnostics.h"
#include "platform/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/uio.h>
#include <unistd.h>

namespace {

bool PositionReadable(int64_t pos) { return pos >= 0 && pos < kMaxFilePos; }

// Positioned reads until `length` bytes are in or the file gives no more; the bytes read.
uint32_t PreadFully(int fd, void* buffer, uint32_t length, int64_t pos)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, off_t(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

template <class T, uint32_t Size>
int ReadObject(custommp4_handle* h, T& o)
{
    uint8_t bytes[Size];
    if (!custommp4_read_data_direct(h, bytes, Size)) return 0;
    custommp4_decode(bytes, o);
    return 1;
}

template <class T, uint32_t Size>
int WriteObject(custommp4_handle* h, const T& o)
{
    uint8_t bytes[Size];
    custommp4_encode(o, bytes);
    return custommp4_write_data(h, bytes, Size);
}

}  // namespace

namespace {

// A read that failed is remembered, so a caller can tell a failed medium from the end of a record.
int ReadResult(custommp4_handle* h, bool ok)
{
    if (!ok) h->read_failed = true;
    return ok ? 1 : 0;
}

}  // namespace

int custommp4_read_data(custommp4_handle* h, void* buffer, uint32_t length, int64_t ahead_end)
{
    if (!PositionReadable(h->pos)) {
        diagnostics::Print("custommp4_read_data:file_pos=%ld\n", long(h->pos));
        return ReadResult(h, false);
    }
    const int64_t pos = h->pos;
    h->pos += length;
    h->bytes_read += length;
    // Nothing to copy (a zero-length frame): the read-ahead may not even exist yet.
    if (length == 0) return 1;
    auto* out = static_cast<uint8_t*>(buffer);
    if (pos >= h->read_ahead_pos && pos + length <= h->read_ahead_pos + h->read_ahead_length) {
        std::memcpy(out, h->read_ahead.data() + (pos - h->read_ahead_pos), length);
        return 1;
    }
    h->read_ahead_length = 0;
    if (h->read_ahead.empty()) {
        try {
            h->read_ahead.resize(kReadAheadSize);
        } catch (const std::bad_alloc&) {
            // without a read-ahead every read goes to the file, only slower
            return ReadResult(h, PreadFully(fileno(h->file), out, length, pos) == length);
        }
    }
    // How much of what follows is worth reading now: up to the next large read, at most the read-ahead.
    const int64_t end = pos + int64_t(length);
    const uint32_t ahead =
        ahead_end < 0 ? kReadAheadSize : uint32_t(std::clamp<int64_t>(ahead_end - end, 0, kReadAheadSize));
    if (length < kDirectReadMin) {
        const uint32_t fill = std::max(length, std::min(kReadAheadSize, uint32_t(length + ahead)));
        const uint32_t got = PreadFully(fileno(h->file), h->read_ahead.data(), fill, pos);
        h->read_ahead_pos = pos;
        h->read_ahead_length = got;
        if (got < length) return ReadResult(h, false);
        std::memcpy(out, h->read_ahead.data(), length);
        return 1;
    }
    // Large: the frame lands in the caller's buffer and what follows in the read-ahead, in one call.
    iovec parts[2] = {{out, length}, {h->read_ahead.data(), ahead}};
    ssize_t n = 0;
    do {
        n = ::preadv(fileno(h->file), parts, ahead != 0 ? 2 : 1, off_t(pos));
    } while (n < 0 && errno == EINTR);
    const uint64_t got = n > 0 ? uint64_t(n) : 0;
    if (got < length) {  // a short read (end of the file or an interruption): finish the frame alone
        const uint32_t done = uint32_t(got);
        return ReadResult(h, done + PreadFully(fileno(h->file), out + done, length - done, pos + done) == length);
    }
    h->read_ahead_pos = end;
    h->read_ahead_length = uint32_t(got - length);
    return 1;
}

int custommp4_read_data_direct(custommp4_handle* h, void* buffer, uint32_t length)
{
    if (!PositionReadable(h->pos)) {
        diagnostics::Print("custommp4_read_data:file_pos=%ld\n", long(h->pos));
        return ReadResult(h, false);
    }
    const uint32_t done = PreadFully(fileno(h->file), buffer, length, h->pos);
    h->pos += length;
    h->bytes_read += length;
    return ReadResult(h, done == length);
}

int custommp4_write_data(custommp4_handle* h, const void* data, uint32_t length)
{
    if (!PositionReadable(h->pos)) {
        diagnostics::Print("custommp4_write_data:file_pos=%ld\n", long(h->pos));
    }
    h->read_ahead_length = 0;  // what it held may be overwritten now
    // Positioned and unbuffered: a failure is seen by this write, not by a later one or at close.
    errno = 0;
    const bool ok = h->pos >= 0 && fdio::WriteAllAt(fileno(h->file), data, length, uint64_t(h->pos));
    if (!ok) {
        // Why the frame did not land: a full medium (ENOSPC), a size limit (EFBIG), a pulled card (EIO).
        const int err = h->pos < 0 ? EINVAL : errno;
        diagnostics::Print("custommp4_write_data:write error,pos=%ld,length=%u,errno=%d,errstr=%s\n", long(h->pos),
                           unsigned(length), err, std::strerror(err));
    }
    h->pos += length;
    return ok ? 1 : 0;
}

int64_t custommp4_get_pos(custommp4_handle* h) { return h->pos; }

int custommp4_set_pos(custommp4_handle* h, int64_t absolute_pos)
{
    h->pos = absolute_pos;
    return 1;
}

int custommp4_read_object(custommp4_handle* h, FilePropertiesObject& o) { return ReadObject<FilePropertiesObject, kFilePropertiesObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, VideoStreamPropertiesObject& o) { return ReadObject<VideoStreamPropertiesObject, kVideoStreamPropertiesObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, AudioStreamPropertiesObject& o) { return ReadObject<AudioStreamPropertiesObject, kAudioStreamPropertiesObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, SectTableObject& o) { return ReadObject<SectTableObject, kSectTableObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, mdatSegmentObject& o) { return ReadObject<mdatSegmentObject, kmdatSegmentObjectSize>(h, o); }

int custommp4_write_object(custommp4_handle* h, const FilePropertiesObject& o) { return WriteObject<FilePropertiesObject, kFilePropertiesObjectSize>(h, o); }
int custommp4_write_object(custommp4_handle* h, const VideoStreamPropertiesObject& o) { return WriteObject<VideoStreamPropertiesObject, kVideoStreamPropertiesObjectSize>(h, o); }
int custommp4_write_object(custommp4_handle* h, const AudioStreamPropertiesObject& o) { return WriteObject<AudioStreamPropertiesObject, kAudioStreamPropertiesObjectSize>(h, o); }
int custommp4_write_object(custommp4_handle* h, const SectTableObject& o) { return WriteObject<SectTableObject, kSectTableObjectSize>(h, o); }
int custommp4_write_object(custommp4_handle* h, const mdatSegmentObject& o) { return WriteObject<mdatSegmentObject, kmdatSegmentObjectSize>(h, o); }
int custommp4_write_object(custommp4_handle* h, const VideoIndexEntry& e) { return WriteObject<VideoIndexEntry, kVideoIndexEntrySize>(h, e); }
int custommp4_write_object(custommp4_handle* h, const AudioIndexEntry& e) { return WriteObject<AudioIndexEntry, kAudioIndexEntrySize>(h, e); }

int custommp4_lock(custommp4_handle* h)
{
    h->mutex.lock();
    return 1;
}

int custommp4_unlock(custommp4_handle* h)
{
    h->mutex.unlock();
    return 1;
}

int custommp4_destroy(custommp4_handle* h)
{
    if (h == nullptr) return 1;
    if (h->file != nullptr) {
        const int rc = std::fclose(h->file);
        if (rc != 0) {
            const int err = errno;
            diagnostics::Print("custommp4_destroy:fclose error=%d,errno=%d,errstr=%s\n", rc, err, std::strerror(err));
        }
    }
    delete h;
    return 1;
}
