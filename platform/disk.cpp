/*
 * Asks statvfs about the path, then about its parent folder if that fails: "/a/b" falls back to
 * "/a", "/b" to "/".
 */
#include "platform/disk.h"

#include <sys/statvfs.h>

namespace disk {

bool FreeBytesAvailable(const std::string& path, uint64_t& bytes)
{
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return false;
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (::statvfs(folder.c_str(), &st) != 0) return false;
    }
    // f_bavail leaves out blocks reserved for root.
    bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    return true;
}

}  // namespace disk
