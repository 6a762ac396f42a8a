#include "recorder/picture_card.h"

#include "platform/codepage.h"
#include "platform/fd_io.h"
#include "platform/target_file.h"
#include "platform/little_endian.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kEntryCountAt = 4;
constexpr size_t kFirstTimeAt = 31;
constexpr size_t kLastTimeAt = 35;

// Fields of an entry header: offset and width of its texts, offsets of its numbers.
constexpr size_t kTraineeAt = 8, kIdSize = 20;
constexpr size_t kDriverAt = 28;
constexpr size_t kTimeTextAt = 48, kTimeTextSize = 6;
constexpr size_t kLatitudeAt = 64, kLongitudeAt = 81, kCoordinateSize = 17;
constexpr size_t kSpeedAt = 98, kSpeedSize = 16;
constexpr size_t kDateAt = 114, kDriveTimeAt = 118;
constexpr size_t kMileageAt = 122, kMileageSize = 20;
constexpr size_t kPictureSizeAt = 142;

constexpr size_t kCopyChunk = 1 << 20;

// A text field ends at its first NUL or at the end of the field.
std::u16string FieldText(const uint8_t* header, size_t at, size_t width)
{
    const char* p = reinterpret_cast<const char*>(header + at);
    return codepage::ToWide(std::string_view(p, strnlen(p, width)));
}

// A digit pair read as a decimal number; a non-digit ends it.
int DigitPair(const uint8_t* p)
{
    int v = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

PictureEntry ParseEntryHeader(const uint8_t* h)
{
    PictureEntry e;
    e.trainee_id = FieldText(h, kTraineeAt, kIdSize);
    e.driver_id = FieldText(h, kDriverAt, kIdSize);
    e.latitude = FieldText(h, kLatitudeAt, kCoordinateSize);
    e.longitude = FieldText(h, kLongitudeAt, kCoordinateSize);
    e.speed = FieldText(h, kSpeedAt, kSpeedSize);
    e.mileage = FieldText(h, kMileageAt, kMileageSize);
    e.drive_time = le::u32(h + kDriveTimeAt);
    e.picture_size = le::u32(h + kPictureSizeAt);
    const uint32_t date = le::u32(h + kDateAt);  // ddmmyy
    e.time.year = 2000 + int(date % 100);
    e.time.month = int((date / 100) % 100);
    e.time.day = int(date / 10000);
    e.time.hour = DigitPair(h + kTimeTextAt);
    e.time.minute = DigitPair(h + kTimeTextAt + 2);
    e.time.second = DigitPair(h + kTimeTextAt + 4);
    static_assert(kTimeTextSize == 6);
    return e;
}

bool IdMatches(const std::u16string& filter, const std::u16string& id) { return filter.empty() || filter == id; }

}  // namespace

std::string PictureCardName(int n) { return std::to_string(n) + "_vekkosta"; }

std::vector<std::string> FindPictureCards(const std::vector<std::string>& roots)
{
    std::vector<std::string> out;
    for (const std::string& root : roots) {
        if (root == "A:\\" || root == "B:\\" || root == "C:\\") continue;
        for (int n = 1; n <= kPictureCardCount; ++n) {
            if (!paths::FindNoCase(root, PictureCardName(n)).empty()) {
                out.push_back(root);
                break;
            }
        }
    }
    return out;
}

int ReadPictureCardFile(const std::string& path, int32_t start, int32_t end, std::vector<PictureEntry>& entries,
                        const std::u16string& traineeFilter, const std::u16string& driverFilter)
{
    fdio::UniqueFd fd(fdio::OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return -1;
    const uint64_t fileSize = uint64_t(st.st_size);

    uint8_t header[kPictureCardHeaderSize];
    if (!fdio::ReadAt(fd.get(), header, sizeof header, 0)) return -1;
    picture_card_header card;
    card.entry_count = le::i32(header + kEntryCountAt);
    card.first_time = le::i32(header + kFirstTimeAt);
    card.last_time = le::i32(header + kLastTimeAt);
    if (!(card.first_time <= end && card.last_time >= start)) return 0;

    // Every entry must lie wholly inside the file: an entry header cut short or JPEG bytes running past
    // the end mean the rest of the file is damaged, so reading stops there.
    // A header must also begin in bytes the card stores: a sparse card may claim any size at little cost
    // on the medium, and its holes read as zeros, i.e. as a picture of no bytes every 152 bytes, millions
    // of them to list. No card writer leaves holes, so a hole ends the card as damage does.
    int appended = 0;
    uint64_t position = kPictureCardHeaderSize;
    uint64_t storedUntil = 0;
    for (int32_t n = 0; n < card.entry_count; ++n) {
        if (position >= storedUntil) {
            storedUntil = fdio::StoredUntil(fd.get(), position);
            if (storedUntil <= position) break;
        }
        uint8_t h[kPictureEntryHeaderSize];
        if (!fdio::ReadAt(fd.get(), h, sizeof h, position)) break;
        position += kPictureEntryHeaderSize;
        PictureEntry e = ParseEntryHeader(h);
        if (uint64_t(e.picture_size) > fileSize - std::min(fileSize, position)) break;
        if (IdMatches(traineeFilter, e.trainee_id) && IdMatches(driverFilter, e.driver_id)) {
            e.data_offset = position;
            e.card_path = path;
            entries.push_back(std::move(e));
            ++appended;
        }
        position += uint64_t(le::u32(h + kPictureSizeAt)) + kPictureTrailerSize;  // the entry was moved away
    }
    return appended;
}

std::vector<PictureEntry> SearchPictureCards(const std::vector<std::string>& cardRoots, int32_t start, int32_t end)
{
    std::vector<PictureEntry> entries;
    for (const std::string& root : cardRoots) {
        for (int n = 1; n <= kPictureCardCount; ++n) {
            const std::string card = paths::FindNoCase(root, PictureCardName(n));
            if (!card.empty()) ReadPictureCardFile(card, start, end, entries);
        }
    }
    return entries;
}

std::string PictureExportPath(const std::string& folder, const PictureEntry& entry)
{
    char name[96];
    std::snprintf(name, sizeof name, "%d_%04d%02d%02d%02d%02d%02d.jpg", entry.index, entry.time.year,
                  entry.time.month, entry.time.day, entry.time.hour, entry.time.minute, entry.time.second);
    return paths::Join(folder, name);
}

bool ExportPictureEntry(const PictureEntry& entry, const std::string& folder)
{
    fdio::UniqueFd in(fdio::OpenRegularFile(entry.card_path.c_str(), O_RDONLY | O_NOFOLLOW));
    if (!in.valid()) return false;
    const std::string target = PictureExportPath(folder, entry);
    // A second export of the same picture replaces the first one's file (the entry in the folder, never
    // what a link there would lead to); a half-written picture never stands under the name.
    targetfile::PendingFile out;
    if (!out.Create(target, targetfile::Replace::Agreed)) return false;

    std::vector<uint8_t> buffer(std::min<size_t>(entry.picture_size, kCopyChunk));
    uint64_t done = 0;
    bool ok = true;
    while (ok && done < entry.picture_size) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), entry.picture_size - done));
        // Only the bytes actually read are written; a card cut short fails the picture.
        const size_t got = fdio::ReadUpTo(in.get(), buffer.data(), want, entry.data_offset + done);
        ok = got == want && fdio::WriteAll(out.Fd(), buffer.data(), got);
        done += got;
    }
    if (!ok) out.Discard();
    else ok = out.Commit();
    return ok;
}

PictureExportCounts ExportPictureEntries(const std::vector<PictureEntry>& entries, const std::string& folder,
                                         const std::function<void(int handled)>& handled,
                                         const std::function<bool()>& stop)
{
    PictureExportCounts counts;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop && stop()) break;
        if (ExportPictureEntry(entries[i], folder)) ++counts.exported;
        else ++counts.failed;
        if (handled) handled(int(i + 1));
    }
    return counts;
}
