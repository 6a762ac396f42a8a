#include "exports/record_copy.h"

#include "exports/target_file.h"
#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

std::atomic<CopyRangeFunction> g_copyRange{&::copy_file_range};

enum class KernelCopy { Copied, End, Unsupported, Failed };

// Copies up to `n` bytes from `in` at `offset` to the end of `out` inside the kernel (no trip through our
// memory). `copied` gets the bytes copied, fewer than `n` only where the source ends or a call failed;
// End when the source has nothing more there. Failed does not say which side failed: one error (EIO)
// stands for both, so the caller lets its own reads and writes find out.
KernelCopy CopyInKernel(int in, uint64_t offset, int out, size_t n, size_t& copied)
{
    copied = 0;
    loff_t from = loff_t(offset);
    const CopyRangeFunction copyRange = g_copyRange.load();
    while (copied < n) {
        const ssize_t r = copyRange(in, &from, out, nullptr, n - copied, 0);
        if (r > 0) {
            copied += size_t(r);
            continue;
        }
        if (r == 0) return copied > 0 ? KernelCopy::Copied : KernelCopy::End;
        if (errno == EINTR) continue;
        if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            return KernelCopy::Unsupported;
        return KernelCopy::Failed;
    }
    return KernelCopy::Copied;
}

}  // namespace

CopyRangeFunction SetCopyRangeFunction(CopyRangeFunction copy)
{
    return g_copyRange.exchange(copy ? copy : &::copy_file_range);
}

ExportResult CopyRecordBytes(const std::string& source, uint64_t offset, uint64_t size, const std::string& target,
                           uint8_t channel, const CopyHooks& hooks, targetfile::Replace replace)
{
    fdio::UniqueFd in(fdio::OpenRegularFile(source.c_str(), O_RDONLY | O_NOFOLLOW));  // never a link off the medium
    if (in.get() < 0) return ExportResult::SourceFailed;
    if (SameFile(source, target)) return ExportResult::TargetFailed;
    ::posix_fadvise(in.get(), off_t(offset), off_t(size), POSIX_FADV_SEQUENTIAL);

    targetfile::PendingFile out;
    if (!out.Create(target, replace)) return WriteFailure(errno);
    auto fail = [&](ExportResult result) {
        out.Discard();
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
            const KernelCopy k = CopyInKernel(in.get(), offset + done, out.Fd(), want, copied);
            if (k == KernelCopy::Unsupported || k == KernelCopy::Failed) {
                // What did land counts; the rest goes through our buffer, whose read and write are
                // separate calls: a failure there says which side it was.
                if (hooks.progress && copied > 0) {
                    hooks.progress(int64_t(copied));
                    hooks.progress(int64_t(copied));
                }
                done += copied;
                inKernel = false;
                continue;
            }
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
        if (!fdio::WriteAll(out.Fd(), chunk.data(), got)) return fail(WriteFailure(errno));
        if (hooks.progress) hooks.progress(int64_t(got));
        done += got;
        if (got < want) {
            shortSource = true;
            break;
        }
    }
    if (done == 0 && size > 0) return fail(ExportResult::SourceFailed);
    // A record cut off inside its header or its first frame gives a file no reader can play: nothing
    // usable was saved.
    if ((shortSource || hooks.requireReadableFrame) && !RecordHasReadableFrame(out.TemporaryPath()))
        return fail(ExportResult::SourceFailed);
    if (!out.Commit()) return fail(WriteFailure(errno));
    return shortSource ? ExportResult::Partial : ExportResult::Done;
}
