#include "exports/record_copy.h"

#include "exports/target_file.h"
#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

enum class KernelCopy { Copied, End, Unsupported, ReadFailed, WriteFailed };

// Copies up to `n` bytes from `in` at `offset` to the end of `out` inside the kernel (no trip through our
// memory). `copied` gets the bytes copied, fewer than `n` only where the source ends; End when the source
// has nothing more there.
KernelCopy CopyInKernel(int in, uint64_t offset, int out, size_t n, size_t& copied)
{
    copied = 0;
    loff_t from = loff_t(offset);
    while (copied < n) {
        const ssize_t r = ::copy_file_range(in, &from, out, nullptr, n - copied, 0);
        if (r > 0) {
            copied += size_t(r);
            continue;
        }
        if (r == 0) return copied > 0 ? KernelCopy::Copied : KernelCopy::End;
        if (errno == EINTR) continue;
        if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            return KernelCopy::Unsupported;
        return errno == EIO ? KernelCopy::ReadFailed : KernelCopy::WriteFailed;
    }
    return KernelCopy::Copied;
}

}  // namespace

ExportResult CopyRecordBytes(const std::string& source, uint64_t offset, uint64_t size, const std::string& target,
                           uint8_t channel, const CopyHooks& hooks)
{
    fdio::UniqueFd in(fdio::OpenRegularFile(source.c_str(), O_RDONLY | O_NOFOLLOW));  // never a link off the medium
    if (in.get() < 0) return ExportResult::SourceFailed;
    if (SameFile(source, target)) return ExportResult::TargetFailed;
    ::posix_fadvise(in.get(), off_t(offset), off_t(size), POSIX_FADV_SEQUENTIAL);

    fdio::UniqueFd out(fdio::OpenRegularFile(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
    if (out.get() < 0) return WriteFailure(errno);
    auto fail = [&](ExportResult result) {
        out.close();
        RemovePartialTarget(target);
        return result;
    };

    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(size, kCopyChunkSize)));
    uint64_t done = 0;
    bool shortSource = false;
    // The first chunk holds the channel byte and goes through our buffer; the rest is copied inside the
    // kernel where the file systems allow it, chunk by chunk so that a cancel is still seen.
    bool inKernel = true;
    while (done < size) {
        if (done > 0 && inKernel) {
            if (hooks.stopRequested && hooks.stopRequested()) return fail(ExportResult::Stopped);
            const size_t want = size_t(std::min<uint64_t>(size - done, kCopyChunkSize));
            size_t copied = 0;
            errno = 0;
            const KernelCopy k = CopyInKernel(in.get(), offset + done, out.get(), want, copied);
            if (k == KernelCopy::Unsupported) {
                inKernel = false;
                continue;
            }
            if (k == KernelCopy::ReadFailed) return fail(ExportResult::SourceFailed);
            if (k == KernelCopy::WriteFailed) return fail(WriteFailure(errno));
            if (k == KernelCopy::End) {
                shortSource = true;
                break;
            }
            if (hooks.progress) {
                hooks.progress(int64_t(copied));  // read
                hooks.progress(int64_t(copied));  // and written
            }
            done += copied;
            if (copied < want) {
                shortSource = true;
                break;
            }
            continue;
        }
        if (hooks.stopRequested && hooks.stopRequested()) return fail(ExportResult::Stopped);
        const size_t want = size_t(std::min<uint64_t>(size - done, chunk.size()));
        errno = 0;
        const size_t got = fdio::ReadUpTo(in.get(), chunk.data(), want, offset + done);
        if (got < want && errno != 0) return fail(ExportResult::SourceFailed);
        if (got == 0) {
            shortSource = true;
            break;
        }
        if (hooks.progress) hooks.progress(int64_t(got));
        if (size > kRecordHeaderSize && done <= kChannelBytePos && kChannelBytePos < done + got)
            chunk[size_t(kChannelBytePos - done)] = channel;
        if (!fdio::WriteAll(out.get(), chunk.data(), got)) return fail(WriteFailure(errno));
        if (hooks.progress) hooks.progress(int64_t(got));
        done += got;
        if (got < want) {
            shortSource = true;
            break;
        }
    }
    if (done == 0 && size > 0) return fail(ExportResult::SourceFailed);
    if (!out.close()) return fail(WriteFailure(errno));
    return shortSource ? ExportResult::Partial : ExportResult::Done;
}
