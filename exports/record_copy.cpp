#include "exports/record_copy.h"

#include "exports/target_file.h"
#include "platform/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { Close(); }
    int get() const { return m_fd; }
    // False when closing reported an error (a delayed write failure).
    bool Close()
    {
        if (m_fd < 0) return true;
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0;
    }

private:
    int m_fd;
};

CopyResult WriteFailure(int error) { return IsDiskFullErrno(error) ? CopyResult::DiskFull : CopyResult::TargetFailed; }

}  // namespace

CopyResult CopyRecordBytes(const std::string& source, uint64_t offset, uint64_t size, const std::string& target,
                           uint8_t channel, const CopyHooks& hooks)
{
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return CopyResult::SourceFailed;
    if (SameFile(source, target)) return CopyResult::TargetFailed;
    ::posix_fadvise(in.get(), off_t(offset), off_t(size), POSIX_FADV_SEQUENTIAL);

    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return WriteFailure(errno);
    auto fail = [&](CopyResult result) {
        out.Close();
        RemovePartialTarget(target);
        return result;
    };

    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(size, kCopyChunkSize)));
    uint64_t done = 0;
    bool shortSource = false;
    while (done < size) {
        if (hooks.stopRequested && hooks.stopRequested()) return fail(CopyResult::Stopped);
        const size_t want = size_t(std::min<uint64_t>(size - done, chunk.size()));
        errno = 0;
        const size_t got = fdio::ReadUpTo(in.get(), chunk.data(), want, offset + done);
        if (got < want && errno != 0) return fail(CopyResult::SourceFailed);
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
    if (done == 0 && size > 0) return fail(CopyResult::SourceFailed);
    if (!out.Close()) return fail(WriteFailure(errno));
    return shortSource ? CopyResult::Partial : CopyResult::Done;
}
