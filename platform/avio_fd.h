// libavformat's byte layer over a file descriptor that we opened ourselves (the one safe way: a
// regular file only, no link followed, never waiting on a pipe), so that the muxers never open a path
// of their own. The descriptor stays the caller's: freeing a context does not close it.
#pragma once

struct AVIOContext;

namespace avio_fd {

// Writes at the descriptor's position and seeks it; the muxer's output.
AVIOContext* OpenWriter(int fd);

// Reads the file that `fd` has open, through a descriptor and a position of its own (the file opened
// again by its descriptor, so also when `fd` is write-only, and never by a path that may meanwhile name
// something else): for a muxer that reads back what it wrote (the MP4 index moved to the front).
AVIOContext* OpenReader(int fd);

// Frees a context made here, with its buffer; *pb becomes null.
void Free(AVIOContext** pb);

}  // namespace avio_fd
