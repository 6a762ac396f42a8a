#include "recorder/disk_clear.h"

#include "platform/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fd_io.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "recorder/custommp4_layout.h"
#include "recorder/disk_index.h"
#include "recorder/disk_index_layout.h"

using namespace index_layout;

namespace {

using fdio::WriteAll;

// The fresh index after the header: N free file entries (file_no k), then N empty blocks; written in
// bounded chunks.
bool WriteFreshBody(int fd, uint32_t nrFiles)
{
    static constexpr size_t kChunkEntries = 4096;
    std::vector<uint8_t> chunk(kChunkEntries * kFileEntrySize);
    for (uint32_t k = 0; k < nrFiles;) {
        size_t count = std::min<size_t>(kChunkEntries, nrFiles - k);
        std::fill(chunk.begin(), chunk.end(), 0);
        for (size_t i = 0; i < count; ++i, ++k) {
            uint8_t* e = chunk.data() + i * kFileEntrySize;
            le::put32(e + kFileNo, k);
            e[kFileChannel] = 0xFF;
            e[kFileAuxFlag] = 0xFF;
        }
        if (!WriteAll(fd, chunk.data(), count * kFileEntrySize)) return false;
    }
    std::vector<uint8_t> zeros(128 * kBlockSize, 0);  // 1 MiB a write
    for (uint64_t left = uint64_t(nrFiles) * kBlockSize; left > 0;) {
        size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
        if (!WriteAll(fd, zeros.data(), n)) return false;
        left -= n;
    }
    return true;
}

// Rewrites an index file in place as the fresh index whose header is `fresh`, in an order that a cut
// (a pulled card, a full or failing medium, a power loss) cannot turn into a fresh header over an
// unfinished body, which would validate and list nothing while the records are still there:
//   1. the old header's checksum is spoiled, so this copy no longer validates (a search then takes the
//      other copy, which still holds the old index, and repairs this one from it);
//   2. the fresh body is written;
//   3. the fresh header is written last.
// Each step is on the medium before the next begins. False when a write or a sync failed.
bool WriteFreshIndex(int fd, const uint8_t* fresh, uint32_t nrFiles)
{
    uint8_t old[kHeaderSize];
    if (!fdio::ReadAt(fd, old, kHeaderSize, 0)) return false;
    uint8_t spoiled[4];
    le::put32(spoiled, ~HeaderChecksum(old));
    return fdio::WriteAllAt(fd, spoiled, sizeof spoiled, kChecksum) && ::fdatasync(fd) == 0 &&
           ::lseek(fd, off_t(kHeaderSize), SEEK_SET) == off_t(kHeaderSize) && WriteFreshBody(fd, nrFiles) &&
           ::fdatasync(fd) == 0 && fdio::WriteAllAt(fd, fresh, kHeaderSize, 0) && ::fdatasync(fd) == 0;
}

}  // namespace

int fillindexfilehead(int nrFiles, uint8_t* header)
{
    if (!header || nrFiles <= 0) {
        diagnostics::Print("Invalid argument...\n");
        return -1;
    }
    std::memset(header, 0, kHeaderSize);
    le::put32(header + 0, 1);
    le::put32(header + 8, 1);
    le::put32(header + kNrFiles, uint32_t(nrFiles));
    for (int c = 0; c < kSlotCount; ++c) le::put16(header + SlotOffset(c) + kSlotBlock, 0xFFFF);
    le::put32(header + kChecksum, HeaderChecksum(header));
    return 0;
}

DiskFormatter::~DiskFormatter()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_nrFiles = 0;
}

int DiskFormatter::RebuildIndexFile(const char* root, const char* fileName)
{
    diagnostics::Print("### sizeof: partition_index_header=%d, file_use_info=%d\n", int(kHeaderSize), int(kFileEntrySize));
    if (!root || !*root || !fileName) return -1;
    m_root = root;
    std::string path = paths::FindNoCase(root, fileName);
    if (path.empty()) return -1;
    m_fd = fdio::OpenRegularFile(path.c_str(), O_RDWR | O_NOFOLLOW);  // only the medium's own files are written
    if (m_fd < 0) return -1;
    auto fail = [this] {
        ::close(m_fd);
        m_fd = -1;
        return -1;
    };

    uint8_t header[kHeaderSize];
    const size_t got = fdio::ReadUpTo(m_fd, header, kHeaderSize, 0);
    if (got < kHeaderSize) {
        diagnostics::Print("Error: len=%d, partition_index_header=%d\n", int(got), int(kHeaderSize));
        return fail();
    }
    const uint32_t stored = le::u32(header + kNrFiles);
    m_nrFiles = int(stored);
    diagnostics::Print("nr_files=%d\n", m_nrFiles);
    if (fillindexfilehead(m_nrFiles, header) != 0) {
        diagnostics::Print("error in fillindexfilehead\n");
        return fail();
    }
    // The count comes from the medium: the rewrite keeps the file's length, so a count that does not
    // match the length (a damaged header) must not make it write past it.
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || uint64_t(st.st_size) != FileLength(stored)) {
        diagnostics::Print("file len error\n");
        return fail();
    }
    const bool ok = WriteFreshIndex(m_fd, header, stored);
    int closed = ::close(m_fd);
    m_fd = -1;
    if (!ok || closed != 0) {
        diagnostics::Print("write index error\n");
        return -1;
    }
    return 0;
}

int DiskFormatter::RebuildIndexFiles(const char* root)
{
    if (!root) return -1;
    std::string first, second;
    IndexFileNames(root, first, second);
    if (RebuildIndexFile(root, first.c_str()) != 0) return -1;
    return RebuildIndexFile(root, second.c_str());
}

int DiskFormatter::WipeRecordFiles(int count)
{
    if (m_root.empty()) return 0;
    // The blanks are synced once for the whole medium, not file by file: syncing thousands of files one
    // at a time takes seconds, and many times that while anything else writes to the disk. The medium's
    // folder is opened first, so that the sync reports a write that failed after that.
    fdio::UniqueFd medium(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int failed = 0, blanked = 0;
    static const uint8_t zeros[kFilePropertiesObjectSize] = {};
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "yov%05d.kvz", i);
        if (m_progress && m_mode != 2) m_progress->store(i);
        // The recorder writes the names as they are here: the exact name first, a look through the
        // folder only when it is missing.
        constexpr int kBlankFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
        std::string path = paths::Join(m_root, name);
        int fd = fdio::OpenRegularFile(path.c_str(), kBlankFlags);
        if (fd < 0 && errno == ENOENT) {
            path = paths::FindNoCase(m_root, name);
            fd = path.empty() ? -1 : fdio::OpenRegularFile(path.c_str(), kBlankFlags);
        }
        if (fd >= 0) {
            // Without the medium's folder open, each file is synced on its own.
            const bool written = fdio::WriteAllAt(fd, zeros, sizeof zeros, 0) && (medium.valid() || ::fsync(fd) == 0);
            if (::close(fd) != 0 || !written) {
                diagnostics::Print("wipe %s error\n", name);
                ++failed;
            } else {
                ++blanked;
            }
        } else if (!path.empty() && errno != ENOENT) {
            // There but not writable (a read-only card, a link off the medium): the record stays reachable.
            diagnostics::Print("wipe %s error\n", name);
            ++failed;
        }
        if (m_progress && m_mode == 2) m_progress->fetch_add(1);
    }
    // Not one blank counts as done until the medium has them all.
    if (medium.valid() && blanked > 0 && ::syncfs(medium.get()) != 0) {
        const int err = errno;
        diagnostics::Print("wipe sync error,errno=%d,errstr=%s\n", err, std::strerror(err));
        failed += blanked;
    }
    if (m_progress && m_mode != 2) m_progress->store(std::max(count, 0));
    return failed;
}
