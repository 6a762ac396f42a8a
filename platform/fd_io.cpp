#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace fdio {

namespace {

// An offset that off_t cannot hold would wrap to a negative one.
bool OffsetFits(uint64_t off, size_t n)
{
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<off_t>::max());
    return off <= kMax && n <= kMax - off;
}

template <class Transfer>
size_t Loop(size_t n, Transfer&& transfer)
{
    size_t done = 0;
    while (done < n) {
        ssize_t got = transfer(done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

std::atomic<CloseFunction> g_close{&::close};
std::atomic<WriteFunction> g_write{&::write};
std::atomic<ReadFunction> g_read{&::pread};

}  // namespace

CloseFunction SetCloseFunction(CloseFunction close) { return g_close.exchange(close ? close : &::close); }

WriteFunction SetWriteFunction(WriteFunction write) { return g_write.exchange(write ? write : &::write); }

ReadFunction SetReadFunction(ReadFunction read) { return g_read.exchange(read ? read : &::pread); }

int Close(int fd) { return g_close.load()(fd); }

size_t ReadUpTo(int fd, void* buf, size_t n, uint64_t off)
{
    if (!OffsetFits(off, n)) return 0;
    auto* p = static_cast<uint8_t*>(buf);
    const ReadFunction read = g_read.load();
    return Loop(n, [&](size_t done) { return read(fd, p + done, n - done, off_t(off + done)); });
}

bool ReadAt(int fd, void* buf, size_t n, uint64_t off) { return ReadUpTo(fd, buf, n, off) == n; }

uint64_t StoredUntil(int fd, uint64_t off)
{
    if (!OffsetFits(off, 0)) return off;
    const off_t data = ::lseek(fd, off_t(off), SEEK_DATA);
    if (data < 0) return errno == ENXIO ? off : std::numeric_limits<uint64_t>::max();  // ENXIO: the end
    if (uint64_t(data) != off) return off;
    const off_t hole = ::lseek(fd, off_t(off), SEEK_HOLE);
    return hole < 0 ? std::numeric_limits<uint64_t>::max() : uint64_t(hole);
}

bool WriteAll(int fd, const void* buf, size_t n)
{
    auto* p = static_cast<const uint8_t*>(buf);
    const WriteFunction write = g_write.load();
    return Loop(n, [&](size_t done) { return write(fd, p + done, n - done); }) == n;
}

bool WriteAllAt(int fd, const void* buf, size_t n, uint64_t off)
{
    if (!OffsetFits(off, n)) return false;
    auto* p = static_cast<const uint8_t*>(buf);
    return Loop(n, [&](size_t done) { return ::pwrite(fd, p + done, n - done, off_t(off + done)); }) == n;
}

namespace {

// The flags a reopen of a checked descriptor keeps: creation is settled by then, and O_NOFOLLOW would
// refuse the /proc link the reopen goes through.
constexpr int kSettledFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_DIRECTORY | O_NOCTTY;

int RefuseNonRegular(const struct stat& st)
{
    errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
    return -1;
}

// Opens the file that the checked descriptor `pathFd` (O_PATH) names, through its /proc link: the very
// inode that was checked, whatever has been renamed or linked in its place since. -1 with errno set;
// ENOENT when /proc is not there.
int ReopenChecked(int pathFd, int flags)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", pathFd);
    return ::open(link, (flags & ~kSettledFlags) | O_CLOEXEC);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int OpenRegularFile(const char* path, int flags, unsigned createMode)
{
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    // The type is checked before any open that could reach a device's or a pipe's open routine (a link on a
    // stranger's medium may lead to one): the name is looked up with O_PATH, which opens nothing, and only
    // a regular file is then opened, through that very descriptor. A name that does not exist yet is
    // created exclusively, so a link put there meanwhile is never followed.
    int fd = -1;
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode_t(createMode));
            if (fd < 0) return -1;
            break;
        }
        UniqueFd checked(::open(path, O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW)));
        if (!checked.valid()) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
            fd = ::open(path, flags | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t(createMode));
            if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: look again
            if (fd < 0) return -1;
            break;
        }
        struct stat before {};
        if (::fstat(checked.get(), &before) != 0) return -1;
        if (!S_ISREG(before.st_mode)) return RefuseNonRegular(before);
        fd = ReopenChecked(checked.get(), flags | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
            // Without /proc the name is opened again; the check after the open below still holds.
            fd = ::open(path, (flags & ~(O_CREAT | O_EXCL)) | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) return -1;
        struct stat after {};
        if (::fstat(fd, &after) != 0 || !SameFile(before, after)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = RefuseNonRegular(st) < 0 ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Reads and writes of a regular file never wait anyway; the flag is not left for whoever reads on.
    if ((flags & O_NONBLOCK) == 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

std::FILE* OpenRegularStream(const char* path, const char* mode)
{
    if (mode == nullptr || mode[0] == '\0' || std::strchr("rwa", mode[0]) == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    }
    const int fd = OpenRegularFile(path, flags);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

bool ReadWholeFile(const char* path, size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    UniqueFd fd(OpenRegularFile(path, O_RDONLY));
    if (!fd.valid()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) bytes.reserve(std::min(size_t(st.st_size), maxBytes));
    char chunk[65536];
    for (;;) {
        errno = 0;
        const size_t got = ReadUpTo(fd.get(), chunk, sizeof chunk, bytes.size());
        if (got < sizeof chunk && errno != 0) break;
        if (got > maxBytes - bytes.size()) {
            errno = EFBIG;
            break;
        }
        bytes.append(chunk, got);
        if (got < sizeof chunk) return true;  // the end of the file
    }
    const int error = errno;
    bytes.clear();
    errno = error;
    return false;
}

UniqueFd::~UniqueFd() { close(); }

bool UniqueFd::close()
{
    if (fd_ < 0) return true;
    const int rc = Close(fd_);
    fd_ = -1;
    return rc == 0;
}

}  // namespace fdio
