// What the writers over libavformat's muxers (platform/avilib, platform/mp4mux) share: the muxer, its
// packet, and the file it writes, made by us under a hidden temporary name (targetfile::PendingFile)
// and written through our own descriptor (platform/avio_fd), so that a file gets its name only when
// it is complete, and never through a link or into a pipe.
#pragma once

#include "platform/target_file.h"

struct AVFormatContext;
struct AVPacket;

namespace muxer {

struct Output {
    AVFormatContext* fmt = nullptr;
    AVPacket* packet = nullptr;
    targetfile::PendingFile target;
    bool failed = false;  // a write went wrong: the file can no longer be made whole
    int error = 0;        // errno of the first failed write (ENOSPC, EFBIG, ...), 0 when none is known
};

// Makes the muxer of `format` ("avi", "mp4") and its packet, and creates the file of `filename` under its
// temporary name, opened as `access` says. `replaceAgreed` 0: a name taken by anything is refused
// (EEXIST). False with errno set; FreeOutput then frees what was made.
bool OpenOutput(Output& out, const char* format, const char* filename, int replaceAgreed, targetfile::Access access);

// Frees the byte layer and closes the file: a complete one (`keep`) is synced and put under its name, any
// other removed. False when that failed (errno says why; nothing is left under the name).
bool CloseFile(Output& out, bool keep);

// Removes the file unless it was closed, and frees the muxer and the packet.
void FreeOutput(Output& out);

// Remembers why the file's writes failed, as far as the byte layer knows.
void NoteError(Output& out, int averror);

}  // namespace muxer
