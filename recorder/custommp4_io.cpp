#include "recorder/custommp4_io.h"

#include "platform/diagnostics.h"
#include "platform/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

namespace {

// The read-ahead, made at the first read that needs it: no larger than the file, so a small record
// costs a small buffer. False when it cannot be had (reads then go to the file, only slower).
bool HaveReadAhead(custommp4_handle* h)
{
    if (h->read_ahead) return true;
    uint32_t size = kReadAheadSize;
    struct stat st;
    if (::fstat(fileno(h->file), &st) == 0 && st.st_size >= 0 && uint64_t(st.st_size) < size) size = uint32_t(st.st_size);
    h->read_ahead.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
    h->read_ahead_capacity = h->read_ahead ? std::max<uint32_t>(size, 1) : 0;
    return h->read_ahead != nullptr;
}

// Drops the pages that reads far ahead brought in (custommp4_aside_read), now that frames are read.
void DropStrayPages(custommp4_handle* h)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    for (int64_t at : h->stray_pages) ::posix_fadvise(fileno(h->file), off_t(at), off_t(page), POSIX_FADV_DONTNEED);
    h->stray_pages.clear();
}

// Where the kernel runs on page tables of its own (page-table isolation, some hypervisors), a system call
// takes the address translations of the read-ahead with it, and copying frames out of it would meet them
// again one page at a time, each a stall. One prefetch per page starts them all together.
void TouchPages(const uint8_t* data, uint32_t length)
{
    constexpr uint32_t kPage = 4096;
    for (uint32_t at = 0; at < length; at += kPage) __builtin_prefetch(data + at);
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
    const int64_t end = pos + int64_t(length);
    const int64_t held_end = h->read_ahead_pos + h->read_ahead_length;
    if (pos >= h->read_ahead_pos && end <= held_end) {
        std::memcpy(out, h->read_ahead.get() + (pos - h->read_ahead_pos), length);
        return 1;
    }
    if (!h->stray_pages.empty()) DropStrayPages(h);
    const int fd = fileno(h->file);
    if (!HaveReadAhead(h)) return ReadResult(h, PreadFully(fd, out, length, pos) == length);
    // The head of the data that the read-ahead still holds is taken from it; the rest is read from the
    // file straight into `buffer`, and what follows it into the read-ahead, in one call. So every byte
    // comes from the file once, and a byte the read-ahead held is copied once more.
    uint32_t head = 0;
    if (pos >= h->read_ahead_pos && pos < held_end) {
        head = uint32_t(held_end - pos);
        std::memcpy(out, h->read_ahead.get() + (pos - h->read_ahead_pos), head);
    }
    h->read_ahead_length = 0;
    const int64_t at = pos + head;
    const uint32_t rest = length - head;
    // How much of what follows is worth reading now: up to the next large read, at most the read-ahead.
    const uint32_t capacity = h->read_ahead_capacity;
    const uint32_t ahead =
        ahead_end < 0 ? capacity : uint32_t(std::clamp<int64_t>(ahead_end - end, 0, int64_t(capacity)));
    iovec parts[2] = {{out + head, rest}, {h->read_ahead.get(), ahead}};
    ssize_t n = 0;
    do {
        n = ::preadv(fd, parts, ahead != 0 ? 2 : 1, off_t(at));
    } while (n < 0 && errno == EINTR);
    const uint64_t got = n > 0 ? uint64_t(n) : 0;
    if (got < rest) {  // a short read (end of the file or an interruption): finish the data alone
        const uint32_t done = uint32_t(got);
        return ReadResult(h, done + PreadFully(fd, out + head + done, rest - done, at + done) == rest);
    }
    h->read_ahead_pos = end;
    h->read_ahead_length = uint32_t(got - rest);
    TouchPages(h->read_ahead.get(), h->read_ahead_length);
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

custommp4_aside_read::custommp4_aside_read(custommp4_handle* h, int64_t pos, uint32_t length)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (h == nullptr || h->file == nullptr || page <= 0 || length == 0 || !PositionReadable(pos)) return;
    const int64_t first = pos / page * page;
    const int64_t pages = (pos + int64_t(length) - 1) / page - pos / page + 1;
    if (pages > int64_t(kMaxPages)) return;
    // Which pages are cached already: a mapping that is never touched, only asked.
    const int fd = fileno(h->file);
    const size_t span = size_t(pages) * size_t(page);
    void* view = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, off_t(first));
    if (view == MAP_FAILED) return;
    const bool known = ::mincore(view, span, resident_) == 0;
    ::munmap(view, span);
    if (!known) return;
    h_ = h;
    first_page_ = first;
    pages_ = uint32_t(pages);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

custommp4_aside_read::~custommp4_aside_read()
{
    if (pages_ == 0) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    // A damaged record of countless tiny segments is only slower to read: no more are noted.
    constexpr size_t kMaxStrayPages = 1024;
    for (uint32_t i = 0; i < pages_; ++i) {
        if ((resident_[i] & 1) != 0 || h_->stray_pages.size() >= kMaxStrayPages) continue;
        try {
            h_->stray_pages.push_back(first_page_ + int64_t(i) * page);
        } catch (const std::bad_alloc&) {
            // left cached: only slower
        }
    }
    ::posix_fadvise(fileno(h_->file), 0, 0, POSIX_FADV_SEQUENTIAL);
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
    if (h->target.IsOpen()) {
        h->file = nullptr;  // the stream is the unfinished file's: it goes with it
        h->target.Discard();
    }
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
