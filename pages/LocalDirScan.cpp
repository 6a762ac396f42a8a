#include "pages/LocalDirScan.h"

#include "recorder/qk_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

bool HasControlCharacter(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; });
}

bool NameHasRecordExtension(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name.find(".kvz") != std::string::npos;
}

}  // namespace

std::string BusNumberOfFileName(const std::string& fileName)
{
    const size_t cut = fileName.find('_');
    return cut == std::string::npos ? std::string() : fileName.substr(0, cut);
}

bool ReadRecordFileItem(const std::string& path, RecordItem* item)
{
    *item = RecordItem{};
    item->filename = path;
    item->car = BusNumberOfFileName(fs::path(path).filename().string());
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    item->row.size = ec ? 0 : uint32_t(std::min<uintmax_t>(size, UINT32_MAX));
    QK_FileHandle* file = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_READ);
    if (!file) return false;
    const int channel = QK_FileGetChannel(file);
    const uint32_t start = QK_FileGetStartTime(file);
    // A file cut short (a copy broken off) ends at its last frame that is really there, not where its
    // header says the record went on.
    const int32_t duration = QK_FileGetPresentDuration(file);
    QK_FileClose(file);
    item->row.channel = uint8_t(channel + 1);
    item->row.start_time = start;
    item->row.end_time = start + uint32_t(std::max(duration, 0)) / 1000;
    item->nWindow = channel;
    return true;
}

LocalFolderScan ScanRecordFolder(const std::string& folder, WorkProgress* progress)
{
    LocalFolderScan scan;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (progress && progress->Cancelled()) return {};
        const std::string name = it->path().filename().string();
        // A pipe or a folder with a record's name is passed over by the reader's open, which takes only
        // regular files.
        if (!NameHasRecordExtension(name) || HasControlCharacter(name)) continue;
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    if (progress) progress->AddTotal(int64_t(files.size()));
    // Each file is opened once; the bus numbers met are looked up in a set, so the scan grows with the
    // number of files, not with its square.
    std::unordered_set<std::string> buses;
    for (const fs::path& path : files) {
        if (progress) {
            if (progress->Cancelled()) return {};
            progress->Add(1);
        }
        RecordItem item;
        // Only windows 0..7 play; a stored 255 would wrap to channel 0 in the one-byte row.
        if (!ReadRecordFileItem(path.string(), &item) || item.nWindow < 0 || item.nWindow > 7) continue;
        item.nNumber = int(scan.items.size()) + 1;
        item.nRow = item.nNumber;
        if (buses.insert(item.car).second) scan.busNumbers.push_back(item.car);
        scan.items.push_back(std::move(item));
    }
    return scan;
}

std::vector<RecordItem> FilterLocalItems(const std::vector<RecordItem>& items, uint32_t start, uint32_t end,
                                         const std::string* bus)
{
    std::vector<RecordItem> kept;
    for (const RecordItem& item : items) {
        if (item.row.start_time > end || item.row.end_time < start) continue;
        if (bus && item.car != *bus) continue;
        kept.push_back(item);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const RecordItem& a, const RecordItem& b) { return a.row.start_time > b.row.start_time; });
    int n = 0;
    for (RecordItem& item : kept) item.nRow = item.nNumber = ++n;
    return kept;
}

std::map<int, std::vector<RecordItem>> ChannelItemsOf(const std::vector<RecordItem>& items, int channels)
{
    std::map<int, std::vector<RecordItem>> map;
    for (int c = 1; c <= channels; ++c) map[c];
    for (const RecordItem& item : items)
        if (auto it = map.find(item.row.channel); it != map.end()) it->second.push_back(item);
    return map;
}

std::string LocalFolderListing(const std::map<int, std::vector<RecordItem>>& channelItems)
{
    std::string text;
    for (const auto& [channel, items] : channelItems) {
        for (const RecordItem& item : items) {
            text += "chn=" + std::to_string(channel) + ",nWindow=" + std::to_string(item.nWindow) +
                    ",filename=" + item.filename + ",begintime=" + item.begintime + ",car=" + item.car + "\n";
        }
    }
    return text;
}
