// Builds the recorder's log.bin, event files and picture cards byte by byte from their documented
// layouts, without the product's readers, with options that damage them the ways real media do.
//
//   auto log = BuildLogFile({{0x10, t0, "NetSet"}, {0x00, t0 + 5, "Channel1"}});
//   auto events = BuildEventFile({.names = {"Door", "Brake"}, .records = {{t0, 1u << 2}, {t0 + 9, 1u << 3}}});
//   auto card = BuildPictureCard({.firstTime = t0, .lastTime = t0 + 60, .pictures = {Picture(TinyJpeg())}});
//   WriteBytes(root + "/1_vekkosta", card);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// ---- log.bin: 37-byte records {type, time, text[32]} ----

struct LogEntrySpec {
    uint8_t type = 0x10;
    uint32_t time = 0;
    std::string text;  // up to 32 bytes are stored; 32 bytes leave no terminator
};

// The records, then `tailBytes` bytes of a cut record.
std::vector<uint8_t> BuildLogFile(const std::vector<LogEntrySpec>& entries, size_t tailBytes = 0);

// ---- event00.bin / event01.bin: header (checksum at 28), 16 names of 32 bytes, 10-byte records ----

struct EventRecordSpec {
    uint32_t time = 0;
    uint32_t flags = 0;  // bit 2k begins type k, bit 2k+1 ends it
    uint16_t value = 0;
};

struct EventFileSpec {
    uint32_t headerWord = 0x0100;
    std::vector<std::string> names;  // type 1, 2, ...; at most 16; a 32-byte name has no terminator
    std::vector<EventRecordSpec> records;
    std::optional<uint32_t> recordCount;  // the header's count; the number of records when unset
};

enum class EventDamage {
    None,
    Checksum,     // a header byte changed after the checksum was taken
    WildCount,    // record_count 0xFFFFFFFF, checksum fixed
    CutRecord,    // the last record loses its last 4 bytes
};

std::vector<uint8_t> BuildEventFile(const EventFileSpec& spec, EventDamage damage = EventDamage::None);

// Begin and end bits of type k.
constexpr uint32_t EventBegin(int type) { return 1u << (2 * type); }
constexpr uint32_t EventEnd(int type) { return 1u << (2 * type + 1); }

// ---- picture cards N_vekkosta: 39-byte header, then per picture a 146-byte header, JPEG, 6 bytes ----

struct PictureSpec {
    std::string traineeId;     // up to 20 bytes
    std::string driverId;
    std::string timeText = "080509";  // hhmmss
    uint32_t date = 150324;           // ddmmyy
    std::string latitude = "N22.5431";
    std::string longitude = "E114.0579";
    std::string speed = "42";
    uint32_t driveTime = 0;
    std::string mileage = "12345";
    std::vector<uint8_t> jpeg;
    std::optional<uint32_t> pictureSize;  // the header's size; the JPEG's length when unset
};

struct PictureCardSpec {
    int32_t firstTime = 0;
    int32_t lastTime = 0;
    std::vector<PictureSpec> pictures;
    std::optional<int32_t> entryCount;  // the header's count; the number of pictures when unset
};

enum class CardDamage {
    None,
    ShortHeader,     // only the first 20 bytes of the card header
    CutEntryHeader,  // the file ends 40 bytes into the last entry header
    CutJpeg,         // the file ends halfway through the last JPEG
};

std::vector<uint8_t> BuildPictureCard(const PictureCardSpec& spec, CardDamage damage = CardDamage::None);

// File offset of picture n's JPEG bytes in a card built from `spec` (undamaged).
uint64_t PictureDataOffset(const PictureCardSpec& spec, size_t n);

// A valid 16x16 JPEG image.
std::vector<uint8_t> TinyJpeg();
// `size` bytes that differ from picture to picture (not an image).
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed);

}  // namespace testsupport
