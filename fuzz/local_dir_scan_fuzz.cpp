// The local-folder scan: a folder of files with hostile names and record headers becomes record items.
// The input is a list of files, each: a flags byte (bit 0 appends ".kvz", bit 1 makes it ".KVZ"), a name
// length byte, the name (a '/' or a zero in it becomes 'x'), a two-byte little-endian content length and
// the content (cut at the input's end).
// Properties (the model is the list of files written): every item is a file written, once, whose name
// holds ".kvz" in any case and no control character; its bus number is its name up to the first '_', its
// size the content's length, its window 0..7; every such file the reader takes as a record of window 0..7
// is listed; the bus numbers are the items' distinct ones in the order first met; the filter over all
// time keeps every item, newest first, numbered from 1; the channel lists hold every item.
#include "fuzz/fuzz_support.h"
#include "pages/LocalDirScan.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using fuzzsupport::Check;

namespace {

bool Candidate(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find(".kvz") == std::string::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    // The folder is made once; each input removes the files the one before it wrote (cheaper than
    // listing and removing the whole folder, which the scan itself lists again).
    static const std::string folder = [] {
        const std::string path = fuzzsupport::ScratchFolder() + "/scan";
        std::error_code ignored;
        std::filesystem::create_directory(path, ignored);
        return path;
    }();
    static std::vector<std::string> left;
    for (const std::string& name : left) ::unlink((folder + "/" + name).c_str());
    left.clear();

    std::map<std::string, size_t> written;  // name -> content length
    size_t at = 0;
    while (at + 2 <= size && written.size() < 16) {
        const uint8_t flags = data[at];
        const size_t nameLength = std::min<size_t>(data[at + 1], size - at - 2);
        std::string name(reinterpret_cast<const char*>(data + at + 2), nameLength);
        at += 2 + nameLength;
        for (char& c : name)
            if (c == '/' || c == 0) c = 'x';
        if (flags & 1) name += (flags & 2) ? ".KVZ" : ".kvz";
        size_t length = 0;
        if (at + 2 <= size) length = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
        at = std::min(size, at + 2);
        if (name.empty() || name == "." || name == ".." || name.size() > 255) {
            at += length;
            continue;
        }
        fuzzsupport::WriteScratchFile("scan/" + name, data + at, length);
        if (written.emplace(name, length).second) left.push_back(name);
        else written[name] = length;
        at += length;
    }

    const LocalFolderScan scan = ScanRecordFolder(folder);
    std::set<std::string> listed, buses;
    for (size_t i = 0; i < scan.items.size(); ++i) {
        const RecordItem& item = scan.items[i];
        const std::string name = std::filesystem::path(item.filename).filename().string();
        const auto file = written.find(name);
        Check(file != written.end() && Candidate(name), "an item is a record file written, by its name");
        Check(listed.insert(name).second, "a file is listed once");
        const size_t underscore = name.find('_');
        Check(item.car == (underscore == std::string::npos ? std::string() : name.substr(0, underscore)),
              "the bus number is the name up to its first '_'");
        Check(item.row.size == file->second, "the size is the file's");
        Check(item.nWindow >= 0 && item.nWindow <= 7 && item.row.channel == item.nWindow + 1, "window 0..7");
        Check(item.row.end_time >= item.row.start_time, "a record ends no earlier than it starts");
        Check(item.nNumber == int(i) + 1, "items are numbered in the order met");
        buses.insert(item.car);
    }
    for (const auto& [name, length] : written) {
        if (!Candidate(name) || listed.count(name)) continue;
        RecordItem item;
        Check(!ReadRecordFileItem(folder + "/" + name, &item) || item.nWindow < 0 || item.nWindow > 7,
              "every record file of window 0..7 is listed");
    }
    Check(scan.busNumbers.size() == buses.size() &&
              std::set<std::string>(scan.busNumbers.begin(), scan.busNumbers.end()) == buses,
          "the bus numbers are the items' distinct ones");
    for (size_t i = 0, seen = 0; i < scan.items.size() && seen < scan.busNumbers.size(); ++i)
        if (scan.items[i].car == scan.busNumbers[seen]) ++seen;
        else Check(std::find(scan.busNumbers.begin(), scan.busNumbers.begin() + long(seen), scan.items[i].car) !=
                       scan.busNumbers.begin() + long(seen),
                   "bus numbers in the order first met");

    const std::vector<RecordItem> all = FilterLocalItems(scan.items, 0, UINT32_MAX, nullptr);
    Check(all.size() == scan.items.size(), "the filter over all time keeps every item");
    for (size_t i = 0; i < all.size(); ++i) {
        Check(all[i].nRow == int(i) + 1, "filtered rows are numbered from 1");
        if (i) Check(all[i - 1].row.start_time >= all[i].row.start_time, "newest first");
    }
    if (!scan.busNumbers.empty()) {
        const std::vector<RecordItem> one = FilterLocalItems(scan.items, 0, UINT32_MAX, &scan.busNumbers[0]);
        Check(!one.empty() && std::all_of(one.begin(), one.end(), [&](const RecordItem& i) { return i.car == scan.busNumbers[0]; }),
              "a bus filter keeps that bus's items");
    }
    size_t inChannels = 0;
    for (const auto& [channel, items] : ChannelItemsOf(scan.items, 8)) inChannels += items.size();
    Check(inChannels == scan.items.size(), "the channel lists hold every item");
    LocalFolderListing(ChannelItemsOf(scan.items, 8));
    return 0;
}
