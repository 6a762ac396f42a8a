// libavformat's byte layer over a file descriptor that we opened ourselves (the one safe way: a
// regular file only, no link followed, never waiting on a pipe), so that the muxers never open a path
// of their own. The descriptor stays the caller's: freeing a context does not close it.
#pragma once

struct AVIOContext;

namespace avio_fd {

// Writes at the descriptor's position and seeks it; the muxer's output.
AVIOContext* OpenWriter(int fd);

// Reads the file that `fd` has open (opened for reading and writing) at a position of its own, leaving
// the descriptor's position to the writer; never by a path, which may meanwhile name something else.
// For a muxer that reads back what it wrote (the MP4 index moved to the front).
AVIOContext* OpenReader(int fd);

// Frees a context made here, with its buffer; *pb becomes null.
void Free(AVIOContext** pb);

}  // namespace avio_fd
