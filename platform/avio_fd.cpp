/*
 * Adapts a caller's descriptor to libavformat's callback-driven byte layer. Open ties an Opaque to
 * each context, and libavformat hands it back to the callbacks. A writer moves the descriptor's
 * own position, while a reader counts in readPos and reads by offset, so both can work on one
 * descriptor without disturbing each other. Callbacks report failure as negative AVERROR codes.
 */
#include "platform/avio_fd.h"

#include "platform/fd_io.h"
#include "platform/writeback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace avio_fd {

namespace {

constexpr int kBufferSize = 64 * 1024;

struct Opaque {
    int fd = -1;
    int64_t readPos = 0;  // the reader's own position
    writeback::Pacer writeback;  // the writer's
};

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int WriteToFile(void* opaque, const uint8_t* buf, int size)
#else
int WriteToFile(void* opaque, uint8_t* buf, int size)
#endif
{
    // Cleared so that a failure that sets no errno, such as a write that takes 0 bytes, is
    // reported as EIO and not as a stale cause.
    errno = 0;
    auto* o = static_cast<Opaque*>(opaque);
    if (size <= 0) return size;
    if (!fdio::WriteAll(o->fd, buf, size_t(size))) return AVERROR(errno != 0 ? errno : EIO);
    o->writeback.Wrote(o->fd, size_t(size));
    return size;
}

int64_t FileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
}

int64_t SeekWriter(void* opaque, int64_t offset, int whence)
{
    const int fd = static_cast<Opaque*>(opaque)->fd;
    if (whence & AVSEEK_SIZE) return FileSize(fd);
    // AVSEEK_FORCE is libavformat's own flag; lseek would reject a whence that still holds it.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

int ReadFromFile(void* opaque, uint8_t* buf, int size)
{
    auto* o = static_cast<Opaque*>(opaque);
    if (size <= 0) return 0;
    errno = 0;
    const size_t got = fdio::ReadUpTo(o->fd, buf, size_t(size), uint64_t(o->readPos));
    // ReadUpTo answers 0 for an error as well as for the end, so only the errno cleared above
    // tells them apart.
    if (got == 0) return errno != 0 ? AVERROR(errno) : AVERROR_EOF;
    o->readPos += int64_t(got);
    return int(got);
}

int64_t SeekReader(void* opaque, int64_t offset, int whence)
{
    auto* o = static_cast<Opaque*>(opaque);
    const int64_t size = FileSize(o->fd);
    if (whence & AVSEEK_SIZE) return size;
    int64_t at = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: at = o->readPos + offset; break;
    case SEEK_END:
        if (size < 0) return size;
        at = size + offset;
        break;
    default: return AVERROR(EINVAL);
    }
    if (at < 0) return AVERROR(EINVAL);
    o->readPos = at;
    return at;
}

AVIOContext* Open(int fd, bool write)
{
    if (fd < 0) return nullptr;
    auto* opaque = new (std::nothrow) Opaque{fd, 0, {}};
    auto* buffer = opaque ? static_cast<unsigned char*>(av_malloc(kBufferSize)) : nullptr;
    AVIOContext* pb = nullptr;
    if (buffer) {
        pb = write ? avio_alloc_context(buffer, kBufferSize, 1, opaque, nullptr, WriteToFile, SeekWriter)
                   : avio_alloc_context(buffer, kBufferSize, 0, opaque, ReadFromFile, nullptr, SeekReader);
    }
    if (!pb) {
        av_free(buffer);
        delete opaque;
    }
    return pb;
}

}  // namespace

AVIOContext* OpenWriter(int fd) { return Open(fd, true); }

AVIOContext* OpenReader(int fd) { return Open(fd, false); }

// Buffered bytes are not flushed here, so a writer needs avio_flush first. The buffer is taken
// from the context because libavformat may have replaced the one Open allocated.
void Free(AVIOContext** pb)
{
    if (!pb || !*pb) return;
    delete static_cast<Opaque*>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

}  // namespace avio_fd
