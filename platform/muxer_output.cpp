#include "platform/muxer_output.h"

#include "platform/avio_fd.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace muxer {

bool OpenOutput(Output& out, const char* format, const char* filename, int replaceAgreed, targetfile::Access access)
{
    if (avformat_alloc_output_context2(&out.fmt, nullptr, format, filename) < 0 || !out.fmt) {
        out.fmt = nullptr;
        errno = ENOMEM;
        return false;
    }
    // No library version text in the file: the same input gives the same bytes.
    out.fmt->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;
    out.packet = av_packet_alloc();
    if (!out.packet) {
        errno = ENOMEM;
        return false;
    }
    // A named pipe, a device or a link planted where the file is to go is refused here, at once:
    // nothing is written through it and nobody waits for a reader.
    const auto replace = replaceAgreed ? targetfile::Replace::Agreed : targetfile::Replace::Never;
    if (!out.target.Create(filename, replace, access)) return false;
    out.fmt->pb = avio_fd::OpenWriter(out.target.Fd());
    if (!out.fmt->pb) errno = ENOMEM;
    return out.fmt->pb != nullptr;
}

bool CloseFile(Output& out, bool keep)
{
    if (out.fmt) avio_fd::Free(&out.fmt->pb);
    if (!out.target.IsOpen()) return true;
    if (keep) return out.target.Commit();
    out.target.Discard();
    return true;
}

void FreeOutput(Output& out)
{
    CloseFile(out, false);
    av_packet_free(&out.packet);
    avformat_free_context(out.fmt);
    out.fmt = nullptr;
}

void NoteError(Output& out, int averror)
{
    if (out.error == 0 && averror < 0) out.error = AVUNERROR(averror);
    if (out.error == 0 && out.fmt && out.fmt->pb && out.fmt->pb->error < 0) out.error = AVUNERROR(out.fmt->pb->error);
}

}  // namespace muxer
