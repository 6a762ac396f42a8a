/*
 * Builds log files, event files and picture cards in memory as byte vectors. The builders start
 * from zero-filled bytes and put fields at fixed offsets, so padding and the rest of short texts
 * stay zero. Damage is applied at the point where it leaves the other bytes consistent: a wild
 * count goes in before the checksum is taken, a flipped header byte after it, and cuts come at the
 * end.
 */
#include "tests/support/recorder_logs_builder.h"

#include "tests/support/index_builder.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

// Copies at most width bytes and adds no terminator, so a text that fills its field has none. The
// buffer must already reach past the field, as nothing here grows it.
void PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& text, size_t width)
{
    std::memcpy(bytes.data() + at, text.data(), std::min(text.size(), width));
}

}  // namespace

std::vector<uint8_t> BuildLogFile(const std::vector<LogEntrySpec>& entries, size_t tailBytes)
{
    // A record is 1 byte of type, 4 of time and 32 of text, so the second record's time is at 38.
    std::vector<uint8_t> bytes(entries.size() * 37 + tailBytes, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = i * 37;
        PutU8(bytes, at, entries[i].type);
        PutU32(bytes, at + 1, entries[i].time);
        PutText(bytes, at + 5, entries[i].text, 32);
    }
    // The tail is nonzero, so it differs from zero padding. Keep it below 37 bytes if it is to
    // look like a cut record, since 37 would make a full one.
    for (size_t i = 0; i < tailBytes; ++i) bytes[entries.size() * 37 + i] = 0x11;
    return bytes;
}

std::vector<uint8_t> BuildEventFile(const EventFileSpec& spec, EventDamage damage)
{
    // The records start at 544: a 32-byte header and 16 names of 32 bytes.
    std::vector<uint8_t> bytes(544 + spec.records.size() * 10, 0);
    // Bytes the reader does not interpret, but the checksum covers.
    const char magic[] = "EVTFILE";
    std::memcpy(bytes.data(), magic, 7);
    // Gives these bytes the values 0xB0 to 0xBB, so a checksum that left them out would not match.
    for (size_t i = 16; i < 28; ++i) bytes[i] = uint8_t(0xA0 + i);
    PutU32(bytes, 8, spec.headerWord);
    PutU32(bytes, 12, damage == EventDamage::WildCount ? 0xFFFFFFFFu
                                                      : spec.recordCount.value_or(uint32_t(spec.records.size())));
    // A plain sum of the 28 bytes before the checksum field. Any header field must be written
    // above this point, or the stored sum will not cover it.
    uint32_t sum = 0;
    for (size_t i = 0; i < 28; ++i) sum += bytes[i];
    PutU32(bytes, 28, sum);
    // Turns the F at index 3 from 0x46 into 0x06, which puts the real sum 64 below the stored one.
    if (damage == EventDamage::Checksum) bytes[3] ^= 0x40;

    // Names after the sixteenth are dropped, because the next slot would begin at 544, where the
    // records are.
    for (size_t k = 0; k < spec.names.size() && k < 16; ++k) PutText(bytes, 32 + k * 32, spec.names[k], 32);
    for (size_t i = 0; i < spec.records.size(); ++i) {
        const size_t at = 544 + i * 10;
        PutU32(bytes, at, spec.records[i].time);
        PutU32(bytes, at + 4, spec.records[i].flags);
        PutU16(bytes, at + 8, spec.records[i].value);
    }
    // Leaves 6 of the last record's 10 bytes: the time and half of the flags. Without records the
    // cut would reach into the name table, so it is not made.
    if (damage == EventDamage::CutRecord && !spec.records.empty()) bytes.resize(bytes.size() - 4);
    return bytes;
}

// Repeats the layout arithmetic of BuildPictureCard, so the two must change together. It uses real
// JPEG lengths, not pictureSize: after a first JPEG of 100 bytes, picture 1 has its data at 39 +
// 252 + 146 = 437. n must not exceed the number of pictures.
uint64_t PictureDataOffset(const PictureCardSpec& spec, size_t n)
{
    uint64_t at = 39;
    for (size_t i = 0; i < n; ++i) at += 146 + spec.pictures[i].jpeg.size() + 6;
    return at + 146;
}

std::vector<uint8_t> BuildPictureCard(const PictureCardSpec& spec, CardDamage damage)
{
    std::vector<uint8_t> bytes(39, 0);
    bytes[0] = 'P';
    // A negative count is stored as its two's complement bits, so -1 becomes 0xFFFFFFFF.
    PutU32(bytes, 4, uint32_t(spec.entryCount.value_or(int32_t(spec.pictures.size()))));
    for (size_t i = 8; i < 31; ++i) bytes[i] = 0x5A;
    PutU32(bytes, 31, uint32_t(spec.firstTime));
    PutU32(bytes, 35, uint32_t(spec.lastTime));

    size_t lastHeaderAt = 0, lastJpegAt = 0;
    for (const PictureSpec& p : spec.pictures) {
        const size_t at = bytes.size();
        lastHeaderAt = at;
        bytes.resize(at + 146, 0);
        for (size_t i = 0; i < 8; ++i) bytes[at + i] = 0xEE;
        PutText(bytes, at + 8, p.traineeId, 20);
        PutText(bytes, at + 28, p.driverId, 20);
        PutText(bytes, at + 48, p.timeText, 6);
        PutText(bytes, at + 64, p.latitude, 17);
        PutText(bytes, at + 81, p.longitude, 17);
        PutText(bytes, at + 98, p.speed, 16);
        PutU32(bytes, at + 114, p.date);
        PutU32(bytes, at + 118, p.driveTime);
        PutText(bytes, at + 122, p.mileage, 20);
        // An override changes only the stored size; the whole JPEG still follows.
        PutU32(bytes, at + 142, p.pictureSize.value_or(uint32_t(p.jpeg.size())));
        lastJpegAt = bytes.size();
        bytes.insert(bytes.end(), p.jpeg.begin(), p.jpeg.end());
        bytes.insert(bytes.end(), {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA});
    }
    // The two cuts inside an entry need at least one picture. With a single 100-byte JPEG,
    // CutEntryHeader ends the file at 39 + 40 = 79 and CutJpeg at 185 + 50 = 235.
    switch (damage) {
    case CardDamage::None: break;
    case CardDamage::ShortHeader: bytes.resize(20); break;
    case CardDamage::CutEntryHeader: bytes.resize(lastHeaderAt + 40); break;
    case CardDamage::CutJpeg: bytes.resize(lastJpegAt + spec.pictures.back().jpeg.size() / 2); break;
    }
    return bytes;
}

std::vector<uint8_t> TinyJpeg()
{
    // A 16x16 baseline JPEG of one colour.
    static const uint8_t kJpeg[] = {
        0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05,
        0x05, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x08,
        0x08, 0x08, 0x07, 0x07, 0x07, 0x06, 0x06, 0x07, 0x07, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x08, 0x08,
        0x08, 0x08, 0x09, 0x09, 0x0a, 0x0a, 0x0a, 0x0c, 0x0c, 0x0b, 0x0b, 0x0e, 0x0e, 0x0e, 0x11, 0x11, 0x14, 0xff,
        0xc4, 0x00, 0x4c, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x05, 0x06, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
        0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00,
        0x3f, 0x00, 0x97, 0x01, 0x50, 0x05, 0xff, 0xd9};
    return std::vector<uint8_t>(std::begin(kJpeg), std::end(kJpeg));
}

std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    // The + 1 keeps seed 0 from giving a zero state, which the shifts and XORs below could never
    // leave.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = uint8_t(x);
    }
    return out;
}

}  // namespace testsupport
