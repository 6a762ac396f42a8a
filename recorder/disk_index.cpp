#include "recorder/disk_index.h"

#include "platform/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fd_io.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "recorder/disk_index_layout.h"

using namespace index_layout;

namespace {

// The index files and file.bin are the medium's own files: a link (which no recorder writes) may lead off
// the medium, so none is followed.
constexpr int kMediumRead = O_RDONLY | O_NOFOLLOW;

using fdio::ReadAt;
using fdio::ReadUpTo;
using fdio::WriteAll;

void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Header {
    uint32_t nrFiles;
    uint32_t nrUsed;
    uint32_t firstUsed;
    uint8_t variant;
};

Header ParseHeader(const uint8_t* h)
{
    return {le::u32(h + kNrFiles), le::u32(h + kNrUsed), le::u32(h + kFirstUsed), h[kVariant]};
}

bool ChannelSelected(unsigned channel, uint16_t mask)
{
    return channel >= 1 && channel <= kSearchedChannels && ((mask >> (channel - 1)) & 1u);
}

bool Overlaps(uint32_t start, uint32_t end, const record_search_query& q)
{
    return start < q.end_time && end > q.start_time;
}

// Entries in use of one block: last_record + 1, at most a block's 256.
size_t EntriesInUse(uint16_t lastRecord) { return size_t(std::min<unsigned>(lastRecord, kRecordsPerBlock - 1)) + 1; }

// The records of one block in use, read with one read.
struct Block {
    uint8_t bytes[kBlockSize];
    size_t count = 0;
    const uint8_t* Record(size_t j) const { return bytes + j * kRecordSize; }
};

bool ReadBlock(const IndexFilePair& pair, uint32_t nrFiles, uint32_t block, uint16_t lastRecord, Block& out)
{
    out.count = 0;
    if (block >= nrFiles) return false;
    size_t count = EntriesInUse(lastRecord);
    if (!ReadAt(pair.searched, out.bytes, count * kRecordSize, BlockOffset(nrFiles, block))) {
        diagnostics::Print("read record error\n");
        return false;
    }
    out.count = count;
    return true;
}

// Walks the file ring in use, reading it in chunks so a large N costs no large allocation.
class RingReader {
public:
    RingReader(const IndexFilePair& pair, uint32_t nrFiles) : pair_(pair), nrFiles_(nrFiles) {}

    // The 16 bytes of ring position pos, or null when they cannot be read.
    const uint8_t* Entry(uint32_t pos)
    {
        if (pos < chunkFirst_ || pos - chunkFirst_ >= chunkCount_) {
            size_t count = std::min<uint64_t>(kChunkEntries, uint64_t(nrFiles_) - pos);
            chunkFirst_ = pos;
            chunkCount_ = 0;
            if (!ReadAt(pair_.searched, chunk_, count * kFileEntrySize, FileEntryOffset(pos))) {
                diagnostics::Print("read file entry error\n");
                return nullptr;
            }
            chunkCount_ = count;
        }
        return chunk_ + size_t(pos - chunkFirst_) * kFileEntrySize;
    }

private:
    static constexpr size_t kChunkEntries = 1024;
    const IndexFilePair& pair_;
    uint32_t nrFiles_;
    uint8_t chunk_[kChunkEntries * kFileEntrySize];
    uint32_t chunkFirst_ = 0;
    size_t chunkCount_ = 0;
};

uint32_t RingPosition(const Header& h, uint32_t i) { return uint32_t((uint64_t(h.firstUsed) + i) % h.nrFiles); }

// The blocks one search or one toggle has scanned. A damaged or stale header may name a block in
// several slots, or in a slot and the ring; each block is still scanned once, so no record is listed
// twice and the toggle never meets its record again after flipping it.
using VisitedBlocks = std::unordered_set<uint32_t>;

// A block a scan needs: its number, its entries in use minus 1, and the channel of its ring entry.
struct NeededBlock {
    uint32_t block;
    uint16_t lastRecord;
    unsigned channel;
};

// Visits the blocks of the ring entries in use, in ring order: entries naming a block outside the
// index, or whose time range misses the query, are passed over, then `wanted` decides; a block already
// in `visited` is passed over, and each block visited goes into it. The recorder
// fills its files in order, so consecutive entries mostly name consecutive blocks: such runs are read
// with one read (at most kMaxRun blocks). A block that cannot be read is passed over whole.
// visit(block, records, count) returns false to stop; the result is then false.
template <class Wanted, class Visit>
bool ForEachRingBlock(const IndexFilePair& pair, const Header& h, const record_search_query& q,
                      VisitedBlocks& visited, WorkProgress* progress, Wanted&& wanted, Visit&& visit)
{
    static constexpr size_t kMaxRun = 32;
    // Grows to the longest run read (at most kMaxRun blocks): a small index costs a small buffer.
    std::vector<uint8_t> buf;
    NeededBlock run[kMaxRun];
    size_t n = 0;
    auto flush = [&]() {
        if (n == 0) return true;
        size_t want = (n - 1) * kBlockSize + EntriesInUse(run[n - 1].lastRecord) * kRecordSize;
        if (buf.size() < want) buf.resize(want);
        size_t got = ReadUpTo(pair.searched, buf.data(), want, BlockOffset(h.nrFiles, run[0].block));
        if (got < want) diagnostics::Print("read record error\n");
        size_t count = n;
        n = 0;
        for (size_t k = 0; k < count; ++k) {
            size_t entries = EntriesInUse(run[k].lastRecord);
            if (k * kBlockSize + entries * kRecordSize > got) break;
            if (!visit(run[k], buf.data() + k * kBlockSize, entries)) return false;
        }
        return true;
    };
    RingReader ring(pair, h.nrFiles);
    for (uint32_t i = 0; i < h.nrUsed; ++i) {
        if (progress && i % 1024 == 0) {
            if (progress->Cancelled()) return false;
            progress->Add(std::min<int64_t>(1024, h.nrUsed - i));
        }
        const uint8_t* e = ring.Entry(RingPosition(h, i));
        if (!e) break;
        NeededBlock b{le::u32(e + kFileNo), le::u16(e + kFileLastRecord), e[kFileChannel]};
        if (b.block >= h.nrFiles) continue;
        if (!Overlaps(le::u32(e + kFileStart), le::u32(e + kFileEnd), q)) continue;
        if (!wanted(b) || !visited.insert(b.block).second) continue;
        if (n > 0 && (b.block != run[n - 1].block + 1 || n == kMaxRun) && !flush()) return false;
        run[n++] = b;
    }
    return flush();
}

// Visits the blocks the selected channels are recording into, named by the header's slots: a slot
// naming a block outside the index, whose time range misses the query, whose block was visited already
// or cannot be read is passed over. visit(channel, block number, block) returns false to stop; the
// result is then false.
template <class Visit>
bool ForEachSlotBlock(const IndexFilePair& pair, const Header& h, const record_search_query& q,
                      VisitedBlocks& visited, WorkProgress* progress, Visit&& visit)
{
    auto block = std::make_unique<Block>();
    for (int c = 1; c <= kSearchedChannels; ++c) {
        if (progress) {
            if (progress->Cancelled()) return false;
            progress->Add(1);
        }
        if (!ChannelSelected(unsigned(c), q.channel_mask)) continue;
        const uint8_t* slot = pair.header + SlotOffset(c);
        uint16_t blockNo = le::u16(slot + kSlotBlock);
        if (blockNo >= h.nrFiles) continue;
        if (!Overlaps(le::u32(slot + kSlotStart), le::u32(slot + kSlotEnd), q)) continue;
        if (!visited.insert(blockNo).second) continue;
        if (!ReadBlock(pair, h.nrFiles, blockNo, le::u16(slot + kSlotLastRecord), *block)) continue;
        if (!visit(unsigned(c), blockNo, *block)) return false;
    }
    return true;
}

enum class Verdict { Match, Skip, EndBlock };

// The query as the record test needs it, prepared once per search: the type filter as a table over
// the four type bits, the lock filter as the wanted lock bit (-1: no filter).
struct RecordFilter {
    uint32_t start;
    uint32_t end;
    int wantLocked;
    bool typePasses[16];

    RecordFilter(const record_search_query& q, bool lockFilter)
        : start(q.start_time), end(q.end_time), wantLocked(-1)
    {
        if (lockFilter && q.lock_filter == 0) wantLocked = 1;
        if (lockFilter && q.lock_filter == 1) wantLocked = 0;
        for (unsigned t = 0; t < 16; ++t) typePasses[t] = MatchRecordType(uint8_t(t), q.type_mask) == 1;
    }
};

// The test each record of a block goes through, in both passes of the search and in the toggle.
inline __attribute__((always_inline)) Verdict TestRecord(const uint8_t* rec, const RecordFilter& f)
{
    uint8_t flags = rec[kRecFlags];
    if (f.wantLocked >= 0 && (flags >> 7) != f.wantLocked) return Verdict::Skip;
    uint32_t start = le::u32(rec + kRecStart), end = le::u32(rec + kRecEnd);
    if (start >= f.end) return Verdict::EndBlock;  // records of a block are in time order
    if (end <= f.start || end < start) return Verdict::Skip;
    if (le::u32(rec + kRecEndOffset) <= le::u32(rec + kRecStartOffset)) return Verdict::Skip;
    if (!f.typePasses[flags & kTypeBits]) return Verdict::Skip;
    return Verdict::Match;
}

void FillRow(record_search_row& row, const uint8_t* rec, uint8_t channel, uint16_t fileNo, uint8_t tag,
             uint8_t diskIndex)
{
    uint32_t startOffset = le::u32(rec + kRecStartOffset);
    row.channel = channel;
    row.flags = rec[kRecFlags];
    row.start_time = le::u32(rec + kRecStart);
    row.end_time = le::u32(rec + kRecEnd);
    row.attr1 = rec[kRecAttr1];
    row.attr2 = rec[kRecAttr2];
    row.size = le::u32(rec + kRecEndOffset) - startOffset;
    row.offset = startOffset;
    row.tag = tag;
    row.disk_index = diskIndex;
    row.file_no = fileNo;
    std::memcpy(row.car, rec + kRecCar, kCarSize);
}

unsigned OwnChannel(const uint8_t* rec) { return rec[kRecChanByte] >> 4; }

}  // namespace

void IndexFileNames(const std::string& root, std::string& first, std::string& second)
{
    std::string fileBin = paths::FindNoCase(root, "file.bin");
    if (!fileBin.empty()) {
        uint8_t bytes[64] = {};
        ssize_t got = -1;
        int fd = fdio::OpenRegularFile(fileBin.c_str(), kMediumRead);
        if (fd >= 0) {
            got = ssize_t(ReadUpTo(fd, bytes, sizeof bytes, 0));
            ::close(fd);
        }
        // Each name lies in its own 32 bytes and must end there; a name naming another folder is refused.
        auto nameAt = [&](size_t from) -> std::string {
            if (got < 0 || size_t(got) <= from) return {};
            size_t end = std::min(size_t(got), from + 32);
            const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(bytes + from, 0, end - from));
            if (!zero) return {};
            std::string name(reinterpret_cast<const char*>(bytes + from), size_t(zero - (bytes + from)));
            bool usable = name.size() >= 9 && name.compare(0, 5, "index") == 0 &&
                          name.compare(name.size() - 4, 4, ".bin") == 0 &&
                          name.find_first_of("/\\") == std::string::npos;
            return usable ? name : std::string();
        };
        std::string a = nameAt(0), b = nameAt(32);
        if (!a.empty() && !b.empty()) {
            first = a;
            second = b;
            return;
        }
    }
    first = "index00.bin";
    second = "index01.bin";
}

namespace {

bool ValidatePath(const std::string& path)
{
    int fd = fdio::OpenRegularFile(path.c_str(), kMediumRead);
    if (fd < 0) return false;
    bool valid = ValidateIndexFile(fd) == 1;
    ::close(fd);
    return valid;
}

}  // namespace

int ValidateIndexFile(int fd)
{
    uint8_t h[kHeaderSize];
    if (fd < 0 || !ReadAt(fd, h, sizeof h, 0)) {
        diagnostics::Print("read file error\n");
        return 0;
    }
    uint32_t nrFiles = le::u32(h + kNrFiles);
    if (le::u32(h + kNrUsed) > nrFiles || le::u32(h + kAuxCount) > nrFiles || le::u32(h + kFirstUsed) >= nrFiles ||
        nrFiles > kMaxRecordFiles) {
        diagnostics::Print("count file error\n");
        return 0;
    }
    // The whole index must fit on the medium that holds it: a sparse file claiming more is not one a
    // recorder wrote.
    struct stat st;
    struct statvfs fs {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) != FileLength(nrFiles) ||
        (::fstatvfs(fd, &fs) == 0 && fs.f_blocks > 0 && uint64_t(st.st_size) > uint64_t(fs.f_blocks) * fs.f_frsize)) {
        diagnostics::Print("file len error\n");
        return 0;
    }
    if (HeaderChecksum(h) != le::u32(h + kChecksum)) {
        diagnostics::Print("verify error\n");
        return 0;
    }
    return 1;
}

namespace {

void SayErrno(int err) { diagnostics::Print("errno=%d,str=%s\n", err, std::strerror(err)); }

// Makes a rename in `file`'s folder last: the folder itself is synced.
bool SyncFolderOf(const std::string& file)
{
    std::string::size_type slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    ::close(fd);
    return ok;
}

}  // namespace

// The copy goes to a temporary file next to the target, is synced, and then renamed over the target:
// a copy that fails part-way (a full or pulled card) leaves the target as it was, never cut short.
int CopyIndexFile(const char* source, const char* target)
{
    if (!source || !target) return 0;
    int in = fdio::OpenRegularFile(source, kMediumRead);
    if (in < 0) return 0;
    // A link on the medium is not replaced or followed: the repair writes only the medium's own file.
    struct stat st;
    if (::lstat(target, &st) == 0 && !S_ISREG(st.st_mode)) {
        SayErrno(S_ISLNK(st.st_mode) ? ELOOP : EISDIR);
        ::close(in);
        return 0;
    }
    std::string temp = std::string(target) + ".XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        SayErrno(errno);
        ::close(in);
        return 0;
    }
    static constexpr size_t kChunk = 64 * 1024;
    std::vector<uint8_t> buf(kChunk);
    bool ok = ::fchmod(out, 0644) == 0;
    while (ok) {
        ssize_t got = ::read(in, buf.data(), kChunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        ok = WriteAll(out, buf.data(), size_t(got));
    }
    if (ok && ::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    ::close(in);
    if (ok && ::rename(temp.c_str(), target) != 0) {
        SayErrno(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        diagnostics::Print("copy index file error\n");
        return 0;
    }
    SyncFolderOf(target);
    return 1;
}

int OpenIndexFilePair(IndexFilePair& pair, const char* root, bool forWriting)
{
    CloseIndexFilePair(pair);
    pair = IndexFilePair{};
    if (!root) return 0;
    std::string firstName, secondName;
    IndexFileNames(root, firstName, secondName);
    const std::string firstPath = paths::ResolveNoCase(root, firstName);
    const std::string secondPath = paths::ResolveNoCase(root, secondName);

    // Validation only reads, so a write-protected medium is still searched.
    bool firstValid = ValidatePath(firstPath);
    bool secondValid = ValidatePath(secondPath);
    if (!firstValid && !secondValid) return 0;

    bool searchSecond = false;
    if (firstValid && !secondValid) {
        // The second copy is what repairs the first later on: a spoiled one (a clearing cut short) is made
        // a copy of the first again, or one more damaged byte in the first would lose the medium. The
        // search goes on with the first copy whether or not this works (a write-protected card).
        if (!CopyIndexFile(firstPath.c_str(), secondPath.c_str())) diagnostics::Print("repair of the second index failed\n");
    }
    if (!firstValid) {
        // Repair the first copy from the second; when that cannot be done, read the second copy.
        if (!CopyIndexFile(secondPath.c_str(), firstPath.c_str()) || !ValidatePath(firstPath)) {
            diagnostics::Print("repair failed, using the second index\n");
            searchSecond = true;
        }
    }

    if (searchSecond) {
        if (forWriting) return 0;  // a lock bit is only ever written into a sound first copy
        pair.second = fdio::OpenRegularFile(secondPath.c_str(), kMediumRead);
        if (pair.second < 0) return 0;
        pair.searched = pair.second;
    } else {
        pair.first = fdio::OpenRegularFile(firstPath.c_str(), forWriting ? O_RDWR | O_NOFOLLOW : kMediumRead);
        // The toggle keeps the second copy in step where it can; one it cannot write is only read.
        if (forWriting) pair.second = fdio::OpenRegularFile(secondPath.c_str(), O_RDWR | O_NOFOLLOW);
        if (pair.second < 0) pair.second = fdio::OpenRegularFile(secondPath.c_str(), kMediumRead);
        if (pair.first < 0 || pair.second < 0) {
            CloseIndexFilePair(pair);
            return 0;
        }
        pair.searched = pair.first;
        pair.writable = forWriting;
    }
    pair.open = true;
    if (!ReadIndexHeader(pair)) {
        CloseIndexFilePair(pair);
        return 0;
    }
    return 1;
}

int ReadIndexHeader(IndexFilePair& pair)
{
    if (!pair.open || pair.searched < 0) return 0;
    if (!ReadAt(pair.searched, pair.header, kHeaderSize, 0)) {
        std::memset(pair.header, 0, kHeaderSize);
        diagnostics::Print("read file error\n");
        return 0;
    }
    return 1;
}

int CloseIndexFilePair(IndexFilePair& pair)
{
    CloseFd(pair.first);
    CloseFd(pair.second);
    pair.searched = -1;
    pair.open = false;
    pair.writable = false;
    return 1;
}

uint64_t RecordInfoOffset(const IndexFilePair& pair, uint32_t block, uint32_t entry)
{
    return BlockOffset(le::u32(pair.header + kNrFiles), block) + kRecordSize * uint64_t(entry);
}

int MatchRecordType(uint8_t flags, uint8_t typeMask)
{
    uint8_t types = flags & kTypeBits;
    if (types == 0 || (typeMask & 0x1F) == 0) return 0;
    return (typeMask & 0x10) || (types & typeMask) ? 1 : 0;
}

int SearchIndexFilePair(IndexFilePair& pair, record_search_query& query, record_search_row* rows, int capacity,
                        uint8_t tag, uint8_t diskIndex, WorkProgress* progress)
{
    if (!pair.open || pair.searched < 0) return 0;
    const Header h = ParseHeader(pair.header);
    if (h.nrFiles == 0) return 0;
    if (progress) progress->AddTotal(int64_t(h.nrUsed) + kSearchedChannels);
    query.index_kind = h.variant;
    const bool ownChannel = h.variant == kVariantOwnChannel;
    if (!rows || capacity < 0) capacity = 0;
    int written = 0;
    const RecordFilter filter(query, ownChannel);
    const uint16_t mask = query.channel_mask;

    // Scans the records of one block; false when the capacity ran out. The rows go through a local
    // cursor: the bytes a row is filled with could alias anything, so a count kept behind a reference
    // would be reloaded and stored again for every record.
    auto scan = [&, filter, mask, ownChannel, tag, diskIndex](const uint8_t* recs, size_t count, unsigned channel,
                                                               uint16_t fileNo, bool testOwnChannel) {
        record_search_row* out = rows + written;
        record_search_row* const full = rows + capacity;
        bool room = true;
        for (size_t j = 0; j < count; ++j) {
            const uint8_t* rec = recs + j * kRecordSize;
            // A record of an unselected channel is passed over; records of the wanted channels may follow.
            if (testOwnChannel && !ChannelSelected(OwnChannel(rec), mask)) continue;
            Verdict v = TestRecord(rec, filter);
            if (v == Verdict::EndBlock) break;
            if (v == Verdict::Skip) continue;
            if (out == full) {
                room = false;
                break;
            }
            FillRow(*out++, rec, uint8_t(ownChannel ? OwnChannel(rec) : channel), fileNo, tag, diskIndex);
        }
        written = int(out - rows);
        return room;
    };

    // Pass 1: the file ring.
    VisitedBlocks visited;
    bool room = ForEachRingBlock(
        pair, h, query, visited, progress, [&](const NeededBlock& b) { return ownChannel || ChannelSelected(b.channel, mask); },
        [&](const NeededBlock& b, const uint8_t* recs, size_t count) {
            return scan(recs, count, b.channel, uint16_t(b.block), ownChannel);
        });
    if (progress && progress->Cancelled()) return 0;
    if (!room) return -1;

    // Pass 2: the blocks the channels are recording into.
    room = ForEachSlotBlock(pair, h, query, visited, progress, [&](unsigned channel, uint16_t blockNo, const Block& block) {
        return scan(block.bytes, block.count, channel, blockNo, false);
    });
    if (progress && progress->Cancelled()) return 0;
    return room ? written : -1;
}

// The order is that of the recorder software's exchange sort: for k = 1 .. n-1, for i = 0 .. n-1-k,
// exchange rows i and i+1 when start[i] <= start[i+1]. It gives newest first; rows with equal start
// times end in an order fixed by that pattern, which is reproduced here without its n^2/2 steps:
// - the rows that start later never change the order within a group of equal start times, and of the
//   rows that start earlier only their positions count, not their times;
// - each pass takes the first row that starts earlier than the group out of play, and when members of
//   the group lie before it, the first of them moves behind the others that lie before it;
// - once no earlier row is left, the members leave in their order, each to the back.
// So, walking the rows in input order with the members met so far in a queue, every earlier-starting
// row turns the queue by one (front to back), and the group comes out as the queue reversed.
int SortSearchRows(record_search_row* rows, int count)
{
    if (!rows || count < 2) return 1;
    const size_t n = size_t(count);
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    std::stable_sort(order.begin(), order.end(),
                     [rows](uint32_t a, uint32_t b) { return rows[a].start_time > rows[b].start_time; });

    // Fenwick tree over row numbers marking the rows of the groups already done (earlier starts).
    std::vector<uint32_t> tree(n + 1, 0);
    auto mark = [&](size_t row) {
        for (size_t i = row + 1; i <= n; i += i & (~i + 1)) ++tree[i];
    };
    auto markedBefore = [&](size_t row) {  // marked rows among 0 .. row-1
        uint32_t sum = 0;
        for (size_t i = row; i > 0; i -= i & (~i + 1)) sum += tree[i];
        return sum;
    };

    std::deque<uint32_t> queue;
    for (size_t end = n; end > 0;) {  // groups from the earliest start up
        const uint32_t time = rows[order[end - 1]].start_time;
        size_t begin = end - 1;
        while (begin > 0 && rows[order[begin - 1]].start_time == time) --begin;
        queue.clear();
        for (size_t g = begin; g < end; ++g) {  // the members in input order
            queue.push_back(order[g]);
            size_t next = g + 1 < end ? order[g + 1] : n;
            uint32_t turns = (markedBefore(next) - markedBefore(order[g] + 1)) % uint32_t(queue.size());
            for (; turns > 0; --turns) {
                queue.push_back(queue.front());
                queue.pop_front();
            }
        }
        for (size_t g = begin; g < end; ++g) mark(order[g]);
        std::copy(queue.rbegin(), queue.rend(), order.begin() + ptrdiff_t(begin));
        end = begin;
    }

    std::vector<record_search_row> copy(rows, rows + n);
    for (size_t i = 0; i < n; ++i) rows[i] = copy[order[i]];
    return 1;
}

int SearchDiskIndexes(const char* const* roots, int rootCount, record_search_query& query, record_search_row* rows,
                      int capacity, std::vector<int>* unreadable, WorkProgress* progress)
{
    if (!roots || rootCount <= 0) return 0;
    if (!rows || capacity < 0) capacity = 0;
    int total = 0;
    for (int d = 0; d < rootCount; ++d) {
        if (progress && progress->Cancelled()) return 0;
        IndexFilePair pair;
        if (!roots[d] || !OpenIndexFilePair(pair, roots[d])) {
            if (unreadable) unreadable->push_back(d);
            continue;
        }
        int found = SearchIndexFilePair(pair, query, rows + total, capacity - total, 0, uint8_t(d), progress);
        CloseIndexFilePair(pair);
        if (found < 0) {
            SortSearchRows(rows, capacity);
            return -1;
        }
        total += found;
    }
    SortSearchRows(rows, total);
    return total;
}

namespace {

std::vector<const char*> RootPointers(const std::vector<std::string>& roots, int rootCount)
{
    std::vector<const char*> out;
    for (int i = 0; i < rootCount && size_t(i) < roots.size(); ++i) out.push_back(roots[size_t(i)].c_str());
    return out;
}

}  // namespace

int SearchDiskIndexes(const std::vector<std::string>& roots, int rootCount, record_search_query& query,
                      record_search_row* rows, int capacity, std::vector<int>* unreadable, WorkProgress* progress)
{
    std::vector<const char*> p = RootPointers(roots, rootCount);
    return SearchDiskIndexes(p.data(), int(p.size()), query, rows, capacity, unreadable, progress);
}

namespace {

// After a lock bit was written into the first copy: the second copy gets the same 32 bytes when it
// describes the same index (same N) and holds the record as it was at the same place, so a later repair
// from the second copy keeps the lock. Its header checksum covers only the header and stays valid.
void MirrorIntoSecondCopy(const IndexFilePair& pair, uint32_t nrFiles, uint64_t at, const uint8_t* before,
                          const uint8_t* after)
{
    if (pair.second < 0 || pair.second == pair.first) return;
    uint8_t count[4], held[kRecordSize];
    if (!ReadAt(pair.second, count, sizeof count, kNrFiles) || le::u32(count) != nrFiles) return;
    if (!ReadAt(pair.second, held, kRecordSize, at) || std::memcmp(held, before, kRecordSize) != 0) return;
    if (!fdio::WriteAllAt(pair.second, after, kRecordSize, at) || ::fdatasync(pair.second) != 0)
        diagnostics::Print("write second index error\n");
}

// The toggle of one medium; `counted` returns the matching records passed over, so the next medium
// gets the remaining limit.
int ToggleOnPair(IndexFilePair& pair, const record_search_query& query, const record_search_row& row, int limit,
                 int& counted)
{
    counted = 0;
    if (!pair.open || !pair.writable || pair.searched < 0) return 0;
    const Header h = ParseHeader(pair.header);
    if (h.nrFiles == 0) return 0;
    const RecordFilter filter(query, false);

    auto isTarget = [&](const uint8_t* rec) {
        return le::u32(rec + kRecStart) == row.start_time && le::u32(rec + kRecEnd) == row.end_time &&
               OwnChannel(rec) == row.channel;
    };
    // Flips bit 7 and writes the 32 bytes back in place; false when the write failed.
    auto flip = [&](uint32_t blockNo, size_t j, const uint8_t* rec) {
        uint8_t bytes[kRecordSize];
        std::memcpy(bytes, rec, kRecordSize);
        bytes[kRecFlags] ^= kLockedBit;
        uint64_t at = RecordInfoOffset(pair, blockNo, uint32_t(j));
        if (!fdio::WriteAllAt(pair.first, bytes, kRecordSize, at) || ::fdatasync(pair.first) != 0) {
            diagnostics::Print("write file error\n");
            return false;
        }
        MirrorIntoSecondCopy(pair, h.nrFiles, at, rec, bytes);
        return true;
    };
    // Counts a record that is not the target like a search match; false when over the limit.
    enum class Step { Next, EndBlock, OverLimit };
    auto countMatch = [&](const uint8_t* rec) {
        Verdict v = TestRecord(rec, filter);
        if (v == Verdict::EndBlock) return Step::EndBlock;
        if (v == Verdict::Match && ++counted > limit) return Step::OverLimit;
        return Step::Next;
    };

    // Scans one block; false once the toggle is decided (flipped, failed to write, or over the limit).
    // In the ring, records of unselected channels are passed over.
    int result = 0;
    auto scanBlock = [&](uint32_t blockNo, const uint8_t* recs, size_t count, bool testChannel) {
        for (size_t j = 0; j < count; ++j) {
            const uint8_t* rec = recs + j * kRecordSize;
            if (testChannel && !ChannelSelected(OwnChannel(rec), query.channel_mask)) continue;
            if (isTarget(rec)) {
                result = flip(blockNo, j, rec) ? 1 : 0;
                return false;
            }
            Step s = countMatch(rec);
            if (s == Step::OverLimit) {
                result = -1;
                return false;
            }
            if (s == Step::EndBlock) break;
        }
        return true;
    };

    // Pass 1: the ring, every entry whatever its channel. Pass 2: the blocks the channels are recording
    // into. The first record found is flipped and ends the toggle.
    VisitedBlocks visited;
    bool decided = !ForEachRingBlock(
        pair, h, query, visited, nullptr, [](const NeededBlock&) { return true; },
        [&](const NeededBlock& b, const uint8_t* recs, size_t count) { return scanBlock(b.block, recs, count, true); });
    if (!decided) {
        ForEachSlotBlock(pair, h, query, visited, nullptr, [&](unsigned, uint16_t blockNo, const Block& block) {
            return scanBlock(blockNo, block.bytes, block.count, false);
        });
    }
    return result;
}

}  // namespace

int ToggleRecordLock(IndexFilePair& pair, const record_search_query& query, record_search_row row, int limit)
{
    int counted = 0;
    return ToggleOnPair(pair, query, row, limit, counted);
}

int ToggleRecordLockOnDisks(const char* const* roots, int rootCount, const record_search_query& query,
                            record_search_row row, int limit)
{
    if (!roots) return 0;
    for (int d = 0; d < rootCount; ++d) {
        IndexFilePair pair;
        if (!roots[d] || !OpenIndexFilePair(pair, roots[d], true)) continue;
        int counted = 0;
        int r = ToggleOnPair(pair, query, row, limit, counted);
        CloseIndexFilePair(pair);
        if (r == 1) return 1;
        limit -= counted;
    }
    return 0;
}

int ToggleRecordLockOnDisks(const std::vector<std::string>& roots, int rootCount, const record_search_query& query,
                            record_search_row row, int limit)
{
    std::vector<const char*> p = RootPointers(roots, rootCount);
    return ToggleRecordLockOnDisks(p.data(), int(p.size()), query, row, limit);
}
