// Whole reads and writes on a file descriptor: the loops that retry after a signal and carry on
// after a short transfer, written once. And the one rule for opening a file that a user or a medium
// names: regular files only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fdio {

// Reads up to n bytes at offset off; the count read before an error or the end of the file.
size_t ReadUpTo(int fd, void* buf, size_t n, uint64_t off);

// Reads exactly n bytes at offset off; false on an error or a short file.
bool ReadAt(int fd, void* buf, size_t n, uint64_t off);

// The end of the stretch of bytes the file system stores from `off` on: `off` itself when `off` lies
// in a hole of a sparse file (bytes that read as zeros but were never written) or at or past the end.
// A file system that keeps no holes stores every byte up to the end.
uint64_t StoredUntil(int fd, uint64_t off);

// Writes all n bytes at the descriptor's current position; false on an error.
bool WriteAll(int fd, const void* buf, size_t n);

// Writes all n bytes at offset off, leaving the descriptor's position alone; false on an error.
bool WriteAllAt(int fd, const void* buf, size_t n, uint64_t off);

// Opens `path` with `flags` (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, ...) only when it is a regular
// file; a link to one counts unless `flags` hold O_NOFOLLOW. The type is checked before anything is
// opened (a named pipe, a device or a socket where a file is expected would block a reader, feed it
// without end, or run a driver's open routine), and again after the open. A name that does not exist is
// created exclusively: a link that appears there is never followed. -1 with errno set (EISDIR for a
// folder, ELOOP for a link refused by O_NOFOLLOW, EINVAL for anything else that is not a regular file).
// O_NONBLOCK is cleared again after the open unless the caller asked for it.
int OpenRegularFile(const char* path, int flags, unsigned createMode = 0644);

// The same as a C stream; `mode` as for fopen ("rb", "wb", "a", ...). Null with errno set.
std::FILE* OpenRegularStream(const char* path, const char* mode);

// Reads the whole of a small file (settings, texts, a style sheet, an icon), opened as OpenRegularFile
// opens it. False with errno set: the open's error, EFBIG when it holds more than `maxBytes`, or the
// read's; `bytes` is then empty.
bool ReadWholeFile(const char* path, size_t maxBytes, std::string& bytes);

// The call that closes a descriptor (::close). A test puts in one that fails, to show how a write that
// the file system reports only at close is handled; it returns the one it replaces. Not for programs.
using CloseFunction = int (*)(int fd);
CloseFunction SetCloseFunction(CloseFunction close);

// Closes through the close function; -1 with errno set on an error.
int Close(int fd);

// The call under WriteAll that writes to a descriptor (::write). A test puts in one that holds a write
// as a slow disk or a full pipe would; it returns the one it replaces. Not for programs.
using WriteFunction = ssize_t (*)(int fd, const void* buf, size_t n);
WriteFunction SetWriteFunction(WriteFunction write);

// The call under ReadUpTo and ReadAt (::pread). A test puts in one that holds a read as a slow card
// would; it returns the one it replaces. Not for programs.
using ReadFunction = ssize_t (*)(int fd, void* buf, size_t n, off_t off);
ReadFunction SetReadFunction(ReadFunction read);

// Owns a descriptor and closes it when it goes away; -1 holds nothing.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when close reports an error (for a written file: data may be lost).
    bool close();

private:
    int fd_;
};

}  // namespace fdio
