// Picture cards 1_vekkosta .. 6_vekkosta of a driver-training terminal: a 39-byte card header, then
// pictures, each a 146-byte entry header, its JPEG bytes and 6 more bytes. Reading lists the pictures
// of the cards whose time span meets a range; exporting copies one picture's JPEG bytes into a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr size_t kPictureCardHeaderSize = 39;
constexpr size_t kPictureEntryHeaderSize = 146;
constexpr size_t kPictureTrailerSize = 6;
constexpr int kPictureCardCount = 6;

struct picture_card_header {
    int32_t entry_count = 0;
    int32_t first_time = 0;
    int32_t last_time = 0;
};

// Calendar fields of a picture, as the entry header gives them (not checked for being a real date).
struct PictureTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct PictureEntry {
    int index = 0;               // position in the listed entries, set when the list is filled
    std::u16string trainee_id;   // texts converted from the system code page
    std::u16string driver_id;
    uint32_t drive_time = 0;
    std::u16string mileage;
    uint32_t picture_size = 0;   // JPEG bytes
    std::u16string latitude, longitude, speed;
    uint64_t data_offset = 0;    // file offset of the JPEG bytes
    std::string card_path;
    PictureTime time;
};

// The card file name of card n (1..6): "n_vekkosta".
std::string PictureCardName(int n);

// The roots (in order) that hold at least one card file; "A:\", "B:\" and "C:\" never count.
std::vector<std::string> FindPictureCards(const std::vector<std::string>& roots);

// Appends the pictures of one card file when its span first_time .. last_time meets start .. end
// (signed). Only entries whose header and JPEG bytes lie wholly inside the file are taken, and reading
// ends at a header that begins in a hole of a sparse file (bytes never written); an empty
// filter text takes every ID. Returns the number of entries appended, -1 when the file cannot be
// opened or its header is incomplete.
int ReadPictureCardFile(const std::string& path, int32_t start, int32_t end, std::vector<PictureEntry>& entries,
                        const std::u16string& traineeFilter = {}, const std::u16string& driverFilter = {});

// Every card of every card root, in root order and card order 1..6.
std::vector<PictureEntry> SearchPictureCards(const std::vector<std::string>& cardRoots, int32_t start, int32_t end);

// "<folder>/<index>_<yyyymmddhhmmss>.jpg".
std::string PictureExportPath(const std::string& folder, const PictureEntry& entry);

// Writes the entry's JPEG bytes to PictureExportPath. True when all picture_size bytes were read and
// written; on any failure no partial file is left behind.
bool ExportPictureEntry(const PictureEntry& entry, const std::string& folder);

struct PictureExportCounts {
    int exported = 0;
    int failed = 0;
};

// Exports the entries in order into `folder`; after each one `handled(n)` gets the number handled so
// far. Stops before the next picture when `stop` says so.
PictureExportCounts ExportPictureEntries(const std::vector<PictureEntry>& entries, const std::string& folder,
                                         const std::function<void(int handled)>& handled = {},
                                         const std::function<bool()>& stop = {});
