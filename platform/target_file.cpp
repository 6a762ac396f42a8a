#include "platform/target_file.h"

#include "platform/fd_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace targetfile {

namespace {

constexpr int kStaleTemporaryTries = 100;

// Splits at the last '/': the folder ("" for the current one) and the name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// "." + name + suffix, the name shortened (at a character boundary) so that the whole fits a folder entry.
std::string HiddenName(const std::string& name, const std::string& suffix)
{
    std::string kept = name;
    const size_t room = NAME_MAX - 1 - suffix.size();
    if (kept.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
        kept.resize(cut);
    }
    return "." + kept + suffix;
}

std::string TemporaryCandidate(const std::string& finalPath, int n)
{
    std::string folder, name;
    SplitPath(finalPath, folder, name);
    return folder + HiddenName(name, n == 0 ? ".part" : "." + std::to_string(n) + ".part");
}

void SyncFolderOf(const std::string& path)
{
    std::string folder, name;
    SplitPath(path, folder, name);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // a folder some file systems cannot sync is no failure of the file
    ::close(fd);
}

}  // namespace

bool NameTaken(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string TemporaryPathFor(const std::string& finalPath) { return TemporaryCandidate(finalPath, 0); }

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // No hard links either (FAT): look, then rename. Only a race in between could still replace.
    if (NameTaken(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Create(const std::string& finalPath, Replace replace, Access access)
{
    Discard();
    std::string folder, name;
    SplitPath(finalPath, folder, name);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return false;
    }
    if (replace == Replace::Never && NameTaken(finalPath)) {
        errno = EEXIST;
        return false;
    }
    // Agreed replaces a file, or a link in its place; a folder, a pipe or a device is never what the
    // user meant to overwrite, and is refused before any work.
    struct stat st {};
    if (replace == Replace::Agreed && ::lstat(finalPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISLNK(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const int mode = access == Access::ReadWrite ? O_RDWR : O_WRONLY;
    for (int n = 0; n < kStaleTemporaryTries; ++n) {
        const std::string temporary = TemporaryCandidate(finalPath, n);
        const int fd = ::open(temporary.c_str(), mode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_fd = fd;
            m_final = finalPath;
            m_temporary = temporary;
            m_replace = replace;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

int PendingFile::Fd() const
{
    if (m_stream) return ::fileno(m_stream);
    return m_fd;
}

std::FILE* PendingFile::Stream(const char* mode)
{
    if (m_stream) return m_stream;
    if (m_fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    m_stream = ::fdopen(m_fd, mode);
    if (m_stream) m_fd = -1;
    return m_stream;
}

bool PendingFile::CloseSynced()
{
    int error = 0;
    if (m_stream) {
        if (std::fflush(m_stream) != 0) error = errno;
        else if (std::ferror(m_stream)) error = EIO;
        else if (::fsync(::fileno(m_stream)) != 0 && errno != EINVAL) error = errno;
        if (std::fclose(m_stream) != 0 && error == 0) error = errno;
        m_stream = nullptr;
    } else if (m_fd >= 0) {
        if (::fsync(m_fd) != 0 && errno != EINVAL) error = errno;
        if (fdio::Close(m_fd) != 0 && error == 0) error = errno;
        m_fd = -1;
    }
    errno = error;
    return error == 0;
}

bool PendingFile::Commit()
{
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    bool ok = CloseSynced();
    if (ok) ok = m_replace == Replace::Agreed ? ::rename(m_temporary.c_str(), m_final.c_str()) == 0
                                               : RenameNoReplace(m_temporary, m_final);
    if (!ok) {
        const int error = errno;
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = error;
        return false;
    }
    SyncFolderOf(m_final);
    m_temporary.clear();
    return true;
}

void PendingFile::Discard()
{
    const int error = errno;
    if (m_stream) std::fclose(m_stream);
    else if (m_fd >= 0) fdio::Close(m_fd);
    m_stream = nullptr;
    m_fd = -1;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
    errno = error;
}

}  // namespace targetfile
