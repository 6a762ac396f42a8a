#include "recorder/disk_clear.h"

#include "platform/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/fd_io.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "recorder/custommp4_layout.h"
#include "recorder/disk_index.h"
#include "recorder/disk_index_layout.h"

using namespace index_layout;

namespace {

std::atomic<ssize_t (*)(int, const void*, size_t, off_t)> g_pwrite{&::pwrite};
std::atomic<int (*)(int)> g_sync{&::fdatasync};

// Writes all n bytes at `off` through the clearing's write call; false on an error.
bool WriteAt(int fd, const void* buf, size_t n, uint64_t off)
{
    const auto write = g_pwrite.load();
    const auto* p = static_cast<const uint8_t*>(buf);
    for (size_t done = 0; done < n;) {
        const ssize_t got = write(fd, p + done, n - done, off_t(off + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool Sync(int fd) { return g_sync.load()(fd) == 0; }

// One index file opened for its rewrite: its old header, the fresh one, and its capacity.
struct IndexCopy {
    int fd = -1;
    uint32_t nrFiles = 0;
    uint8_t old[kHeaderSize] = {};
    uint8_t fresh[kHeaderSize] = {};

    IndexCopy() = default;
    IndexCopy(const IndexCopy&) = delete;
    IndexCopy& operator=(const IndexCopy&) = delete;
    ~IndexCopy() { Close(); }
    // False when close reports an error (a write may be lost).
    bool Close()
    {
        if (fd < 0) return true;
        const int rc = ::close(fd);
        fd = -1;
        return rc == 0;
    }
};

// Opens `fileName` of `root` for the rewrite and checks that it can be rewritten in place as an empty
// index of its own capacity; false, with the line that says why, when not. Nothing is written.
bool OpenIndexCopy(const char* root, const char* fileName, IndexCopy& copy, int& nrFilesSeen)
{
    diagnostics::Print("### sizeof: partition_index_header=%d, file_use_info=%d\n", int(kHeaderSize), int(kFileEntrySize));
    if (!root || !*root || !fileName) return false;
    const std::string path = paths::FindNoCase(root, fileName);
    if (path.empty()) return false;
    copy.fd = fdio::OpenRegularFile(path.c_str(), O_RDWR | O_NOFOLLOW);  // the medium's own file only
    if (copy.fd < 0) return false;
    const size_t got = fdio::ReadUpTo(copy.fd, copy.old, kHeaderSize, 0);
    if (got < kHeaderSize) {
        diagnostics::Print("Error: len=%d, partition_index_header=%d\n", int(got), int(kHeaderSize));
        return false;
    }
    copy.nrFiles = le::u32(copy.old + kNrFiles);
    nrFilesSeen = int(copy.nrFiles);
    diagnostics::Print("nr_files=%d\n", nrFilesSeen);
    if (fillindexfilehead(nrFilesSeen, copy.fresh) != 0) {
        diagnostics::Print("error in fillindexfilehead\n");
        return false;
    }
    // The count comes from the medium: the rewrite keeps the file's length, so a count that does not
    // match the length (a damaged header) must not make it write past it, nor one no recorder writes
    // make it write gigabytes.
    struct stat st;
    if (::fstat(copy.fd, &st) != 0 || uint64_t(st.st_size) != FileLength(copy.nrFiles)) {
        diagnostics::Print("file len error\n");
        return false;
    }
    if (copy.nrFiles > kMaxRecordFiles) {
        diagnostics::Print("count file error\n");
        return false;
    }
    return true;
}

// The old header no longer validates (a search takes the other copy, or finds none).
bool Spoil(const IndexCopy& copy)
{
    uint8_t spoiled[4];
    le::put32(spoiled, ~HeaderChecksum(copy.old));
    return WriteAt(copy.fd, spoiled, sizeof spoiled, kChecksum) && Sync(copy.fd);
}

// Puts the old checksum back after a spoil whose sync failed (it may or may not be on the medium).
void Unspoil(const IndexCopy& copy)
{
    if (WriteAt(copy.fd, copy.old + kChecksum, 4, kChecksum)) Sync(copy.fd);
}

// The fresh index after the header: N free file entries (file_no k), then N empty blocks; written in
// bounded chunks, each a point where a stop is seen.
bool WriteFreshBody(const IndexCopy& copy, const std::function<bool()>& stopped)
{
    static constexpr size_t kChunkEntries = 4096;
    const int fd = copy.fd;
    const uint32_t nrFiles = copy.nrFiles;
    std::vector<uint8_t> chunk(kChunkEntries * kFileEntrySize);
    for (uint32_t k = 0; k < nrFiles;) {
        if (stopped && stopped()) return false;
        const uint32_t first = k;
        size_t count = std::min<size_t>(kChunkEntries, nrFiles - k);
        std::fill(chunk.begin(), chunk.end(), 0);
        for (size_t i = 0; i < count; ++i, ++k) {
            uint8_t* e = chunk.data() + i * kFileEntrySize;
            le::put32(e + kFileNo, k);
            e[kFileChannel] = 0xFF;
            e[kFileAuxFlag] = 0xFF;
        }
        if (!WriteAt(fd, chunk.data(), count * kFileEntrySize, FileEntryOffset(first))) return false;
    }
    std::vector<uint8_t> zeros(128 * kBlockSize, 0);  // 1 MiB a write
    uint64_t at = BlockOffset(nrFiles, 0);
    for (uint64_t left = uint64_t(nrFiles) * kBlockSize; left > 0;) {
        if (stopped && stopped()) return false;
        size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
        if (!WriteAt(fd, zeros.data(), n, at)) return false;
        left -= n;
        at += n;
    }
    return Sync(fd);
}

bool WriteFreshHeader(const IndexCopy& copy) { return WriteAt(copy.fd, copy.fresh, kHeaderSize, 0) && Sync(copy.fd); }

// "yov%05d.kvz" in any case: its number, or -1.
int RecordFileNumber(const char* name)
{
    if (std::strlen(name) != 12 || ::strncasecmp(name, "yov", 3) != 0 || ::strcasecmp(name + 8, ".kvz") != 0) return -1;
    int n = 0;
    for (int i = 3; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

}  // namespace

ClearingCalls SetClearingCalls(ClearingCalls calls)
{
    return {g_pwrite.exchange(calls.pwrite ? calls.pwrite : &::pwrite), g_sync.exchange(calls.sync ? calls.sync : &::fdatasync)};
}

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

// One file alone, in an order that a cut cannot turn into a fresh header over an unfinished body (which
// would validate and list nothing while records are still there): the old header is spoiled, the fresh
// body written, the fresh header written last, each on the medium before the next begins.
int DiskFormatter::RebuildIndexFile(const char* root, const char* fileName)
{
    if (root && *root) m_root = root;
    IndexCopy copy;
    if (!OpenIndexCopy(root, fileName, copy, m_nrFiles)) return -1;
    const bool ok = Spoil(copy) && WriteFreshBody(copy, m_stopped) && WriteFreshHeader(copy) && copy.Close();
    if (!ok) diagnostics::Print("write index error\n");
    return ok ? 0 : -1;
}

// Both copies. Each copy of an index is old (valid, the records), spoiled (does not validate) or fresh
// (valid, empty); a search repairs a spoiled copy from a valid one (Part of the disk index). From
// old/old to fresh/fresh, every path passes through fresh/old (a later repair of a damaged fresh copy
// would bring the records back, and no search would ever notice) or through spoiled/spoiled. This order
// takes the second, never leaves an old copy beside a fresh one, and keeps spoiled/spoiled short:
//   1. spoil the first copy, 2. write its fresh body       (cut here: the second repairs it; not cleared)
//   3. spoil the second copy, 4. write its fresh body
//   5. the first's fresh header, 6. the second's          (either done: cleared; the other is repaired)
// A failed step 3 puts the second's checksum back; after a failed step 4 the second's header is not
// written (it would validate over a mixed body), and the first's still is. Nothing is written unless both
// files can be rewritten.
int DiskFormatter::RebuildIndexFiles(const char* root)
{
    if (!root) return -1;
    m_root = root;
    std::string firstName, secondName;
    IndexFileNames(root, firstName, secondName);
    IndexCopy first, second;
    int firstCount = 0;
    if (!OpenIndexCopy(root, firstName.c_str(), first, firstCount)) return -1;
    if (!OpenIndexCopy(root, secondName.c_str(), second, m_nrFiles)) return -1;
    m_nrFiles = std::max(firstCount, m_nrFiles);  // the record files either copy counts

    if (!Spoil(first) || !WriteFreshBody(first, m_stopped)) {
        diagnostics::Print("write index error\n");
        return -1;
    }
    if (!Spoil(second)) {
        Unspoil(second);
        diagnostics::Print("write second index error\n");
        return -1;
    }
    const bool secondBody = WriteFreshBody(second, m_stopped);
    const bool firstDone = WriteFreshHeader(first) && first.Close();
    const bool secondDone = secondBody && WriteFreshHeader(second) && second.Close();
    if (!firstDone || !secondDone) diagnostics::Print("write index error\n");
    return firstDone || secondDone ? 0 : -1;
}

int DiskFormatter::WipeRecordFiles(int count, std::vector<std::string>* unblanked)
{
    if (m_root.empty()) return 0;
    // The root is listed once: the work follows the record files that are there, whatever count the
    // index claimed, and a missing file costs nothing. The exact name wins over another case of it.
    std::map<int, std::string> files;
    if (DIR* dir = ::opendir(m_root.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const int n = RecordFileNumber(e->d_name);
            if (n < 0 || n >= count) continue;
            char exact[32];
            std::snprintf(exact, sizeof exact, "yov%05d.kvz", n);
            auto [it, added] = files.emplace(n, e->d_name);
            if (!added && std::strcmp(e->d_name, exact) == 0) it->second = e->d_name;
        }
        ::closedir(dir);
    }
    // The blanks are synced once for the whole medium, not file by file: syncing thousands of files one
    // at a time takes seconds, and many times that while anything else writes to the disk. The medium's
    // folder is opened first, so that the sync reports a write that failed after that.
    fdio::UniqueFd medium(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int failed = 0;
    std::vector<std::string> blanked;
    int counted = 0;  // mode 2: files 0 .. counted-1 are on the counter, there or not
    auto fail = [&](int n, const std::string& name) {
        diagnostics::Print("wipe yov%05d.kvz error\n", n);
        ++failed;
        if (unblanked) unblanked->push_back(name);
    };
    static const uint8_t zeros[kFilePropertiesObjectSize] = {};
    for (const auto& [n, name] : files) {
        if (Stopped()) break;
        if (m_progress && m_mode != 2) m_progress->store(n);
        if (m_progress && m_mode == 2) m_progress->fetch_add(n - counted);
        const std::string path = paths::Join(m_root, name);
        fdio::UniqueFd fd(fdio::OpenRegularFile(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK));
        struct stat st {};
        if (fd.valid() && ::fstat(fd.get(), &st) == 0) {
            // A file shorter than the header holds no record; it keeps its length (an empty one stays
            // empty) and is blanked as far as it goes.
            const size_t size = size_t(std::min<uint64_t>(uint64_t(std::max<off_t>(st.st_size, 0)), sizeof zeros));
            const bool written =
                size == 0 || (WriteAt(fd.get(), zeros, size, 0) && (medium.valid() || ::fsync(fd.get()) == 0));
            if (!fd.close() || !written) fail(n, name);
            else if (size > 0) blanked.push_back(name);
        } else if (!fd.valid() && errno != ENOENT) {
            // There but not writable (a read-only card, a pipe, a link off the medium): the record stays.
            fail(n, name);
        }
        if (m_progress && m_mode == 2) m_progress->fetch_add(1);
        counted = n + 1;
    }
    if (m_progress && m_mode == 2 && count > counted) m_progress->fetch_add(count - counted);
    // Not one blank counts as done until the medium has them all.
    if (medium.valid() && !blanked.empty() && ::syncfs(medium.get()) != 0) {
        const int err = errno;
        diagnostics::Print("wipe sync error,errno=%d,errstr=%s\n", err, std::strerror(err));
        failed += int(blanked.size());
        if (unblanked) unblanked->insert(unblanked->end(), blanked.begin(), blanked.end());
    }
    if (m_progress && m_mode != 2) m_progress->store(std::max(count, 0));
    return failed;
}
