/*
 * Three independent path helpers without shared state: only the first changes the disk, and a
 * failed stat or open means no deletion or false.
 */
#include "exports/target_file.h"

#include "recorder/qk_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

void RemovePartialTarget(const std::string& path)
{
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is left in place.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // Inode numbers repeat across devices, so both must match; stat follows links, so linked names
    // match too.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool RecordHasReadableFrame(const std::string& path)
{
    QK_FileHandle* h = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_READ);
    if (!h) return false;
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(QK_FILE_FRAME_BUFFER_SIZE);
    uint32_t timestamp = 0;
    uint8_t type = 0, audio = 0;
    // Zero and negative results both count as unreadable.
    const bool readable = QK_FileReadOneMediaFrame(h, buffer.get(), &timestamp, &type, &audio) > 0;
    QK_FileClose(h);
    return readable;
}
