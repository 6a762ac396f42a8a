/*
 * Takes overlay texts and GPS readings out of a video frame. FindSeiUnit searches for the start
 * code, measures the unit from its size bytes and classifies it; ParseSeiItems then copies the
 * payload into a local buffer, and ParsePayload cuts that into items. Text items are meant for
 * SplitAtCaret, GPS items for ParseGpsFields, whose coordinate fields GpsDegrees converts. The
 * failure table of the start code is shared by all searches and stays fixed once built.
 */
#include "recorder/side_data.h"

#include "platform/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const uint8_t g_abSeiStartCode[5] = {0x00, 0x00, 0x00, 0x01, 0x06};

namespace {

constexpr int kStartCodeLength = int(sizeof(g_abSeiStartCode));

// Built once per process; the magic static makes the first build thread-safe.
const int* SeiKmpTable()
{
    static const struct Table {
        int entries[kStartCodeLength];
        Table() { BuildKmpTable(g_abSeiStartCode, kStartCodeLength, entries); }
    } table;
    return table.entries;
}

// Splits an item list payload ('x', count, two unused bytes, then {type, length, data} items) or takes
// the whole payload as one text item. Every item is bounded by the payload.
void ParsePayload(const uint8_t* payload, int size, std::vector<SeiItem>* items)
{
    // Items start at byte 4. An item that claims 50 bytes where 20 are left is cut to 20; pos
    // still moves on by the claimed length plus 2, so the next round ends the loop.
    if (size > 0 && payload[0] == 'x') {
        const int count = size > 1 ? payload[1] : 0;
        int pos = 4;
        for (int n = 0; n < count; ++n) {
            if (pos + 2 > size) break;
            SeiItem item;
            item.type = payload[pos];
            const int claimed = payload[pos + 1];
            const int available = std::min(claimed, size - (pos + 2));
            item.length = uint8_t(available);
            std::memcpy(item.data, payload + pos + 2, size_t(available));
            items->push_back(item);
            pos += claimed + 2;
        }
        return;
    }
    SeiItem item;
    item.type = kSeiItemPlainText;
    const int limit = std::min(size, int(sizeof(item.data)) - 1);
    int len = 0;
    while (len < limit && payload[len] != 0) ++len;
    std::memcpy(item.data, payload, size_t(len));
    item.length = uint8_t(len);
    items->push_back(item);
}

}  // namespace

// table[i] is the length of the longest proper prefix of the pattern that also ends at i. A
// mismatch falls back through earlier entries, so they are filled in rising order. 00 00 00 01 06
// gives 0, 1, 2, 0, 0.
void BuildKmpTable(const uint8_t* pattern, int patternLength, int* table)
{
    if (!pattern || !table || patternLength <= 0) return;
    table[0] = 0;
    int k = 0;
    for (int i = 1; i < patternLength; ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = table[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        table[i] = k;
    }
}

// Never steps back in the data. In 00 00 00 00 01 06 the fourth zero drops k from 3 to 2 and then
// matches again, so the search ends at i = 5 and returns 1; falling back to k = 0 would miss the
// match.
int KmpSearch(const uint8_t* data, int dataLength, const uint8_t* pattern, int patternLength, const int* table)
{
    if (!data || !pattern || !table || patternLength <= 0 || dataLength < patternLength) return -1;
    int k = 0;
    for (int i = 0; i < dataLength; ++i) {
        while (k > 0 && data[i] != pattern[k]) k = table[k - 1];
        if (data[i] == pattern[k]) ++k;
        if (k == patternLength) return i - patternLength + 1;
    }
    return -1;
}

SeiUnitSpan FindSeiUnit(const uint8_t* frame, int length)
{
    SeiUnitSpan unit;
    if (!frame || length < kSeiMinFrame) return unit;
    const int searched = std::min(length - 3, kSeiSearchBytes);
    const int at = KmpSearch(frame, searched, g_abSeiStartCode, kStartCodeLength, SeiKmpTable());
    if (at < 0) return unit;
    const int typePos = at + kStartCodeLength;  // within the frame: at + 5 <= searched <= length - 3
    const uint8_t type = frame[typePos];
    if (type == kSeiPayloadEmpty) {
        unit.kind = SeiUnitKind::Empty;
        unit.offset = at;
        unit.length = 9;
        return unit;
    }
    if (type != kSeiPayloadPrivate) return unit;

    // Size run: each 0xFF adds 255 and goes on; the first byte below 0xFF ends it. Four 0xFF are refused.
    unit.kind = SeiUnitKind::Refused;
    unit.offset = at;
    int size = 0;
    int n = 0;
    int pos = typePos + 1;
    bool ended = false;
    while (n < 4 && pos < length) {
        const uint8_t b = frame[pos++];
        ++n;
        size += b;
        if (b != 0xFF) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        unit.sizeRunTooLong = n == 4;
        return unit;
    }
    // The payload and its closing byte must lie within the frame.
    const int total = size + n + 7;
    // The 7 is the start code (5), the type byte and the closing byte. Size bytes FF 0A give size
    // 265 and n = 2, so total is 274 and the payload starts at + 8. A unit that is too long keeps
    // the kind Refused set above.
    if (at + total > length) return unit;
    unit.kind = SeiUnitKind::Private;
    unit.length = total;
    unit.payloadOffset = typePos + 1 + n;
    unit.payloadSize = size;
    return unit;
}

bool RecorderSeiUnitInFrame(const uint8_t* frame, int length, int* offset, int* unitLength)
{
    const SeiUnitSpan unit = FindSeiUnit(frame, length);
    if (unit.kind != SeiUnitKind::Empty && unit.kind != SeiUnitKind::Private) return false;
    // An empty marker is given 9 bytes without a look at the frame's end: in a 12-byte frame a
    // match at 4 would end at 13.
    if (unit.offset + unit.length > length) return false;
    *offset = unit.offset;
    *unitLength = unit.length;
    return true;
}

int ParseSeiItems(const uint8_t* frame, int length, int* offset, int* totalLength, std::vector<SeiItem>* items)
{
    if (!frame || !offset || !totalLength || !items || length < kSeiMinFrame) return -1;
    const SeiUnitSpan unit = FindSeiUnit(frame, length);
    items->clear();
    *offset = unit.offset;
    switch (unit.kind) {
    case SeiUnitKind::None:
        return -1;
    case SeiUnitKind::Empty:
        *totalLength = 9;
        return 0;
    case SeiUnitKind::Refused:
        *totalLength = 0;
        if (unit.sizeRunTooLong) diagnostics::Print("data len is too large!\n");
        return 0;
    case SeiUnitKind::Private:
        break;
    }
    // The longest size run accepted, FF FF FF FE, gives 1019 bytes, so every payload fits.
    uint8_t payload[1024] = {};
    std::memcpy(payload, frame + unit.payloadOffset, size_t(unit.payloadSize));
    *totalLength = unit.length;
    ParsePayload(payload, unit.payloadSize, items);
    return unit.payloadSize;
}

// "A12^CH1" gives "A12" and "CH1". A '^' is found at index 255 at the latest, so both closing
// zeros fit.
void SplitAtCaret(const char* text, char* line1, char* line2)
{
    if (!text || !line1 || !line2) return;
    const int scan = kOverlayLineSize;
    int p = 0;
    while (p < scan && text[p] != '^') {
        if (text[p] == 0) return;
        ++p;
    }
    if (p == scan) return;
    std::memcpy(line1, text, size_t(p));
    line1[p] = 0;
    int n = 0;
    for (int i = p + 1; i < scan && text[i] != 0; ++i) line2[n++] = text[i];
    line2[n] = 0;
}

int ParseGpsFields(const char* sentence, int length, GpsFields* fields)
{
    if (!sentence || !fields || length <= 0) return -1;
    *fields = GpsFields{};
    // Indexed by field number; a null entry skips that field. A field left empty between two
    // commas stays "", because all were cleared first.
    char* targets[10] = {nullptr, fields->utcTime, nullptr, fields->latitude, fields->northSouth,
                         fields->longitude, fields->eastWest, fields->speed, nullptr, fields->utcDate};
    int field = 0;
    int used = 0;
    for (int i = 0; i < length && sentence[i] != 0; ++i) {
        if (sentence[i] == ',') {
            if (++field > 9) break;
            used = 0;
            continue;
        }
        char* target = targets[field];
        if (target && used < kGpsFieldSize - 1) target[used++] = sentence[i];
    }
    return 0;
}

// The last two digits before the point are whole minutes, those ahead of them degrees: "2233.1234"
// gives 22 + 33 / 60 + 0.1234 / 60 = 22.552057.
double GpsDegrees(const char* field)
{
    const double v = std::atof(field);
    const double whole = std::trunc(v);
    const double degrees = std::trunc(whole / 100.0);
    const double minutes = std::trunc(v - degrees * 100.0);
    return degrees + minutes * (1.0 / 60.0) + (v - whole) * 100.0 * (1.0 / 6000.0);
}

double PowerOfTwo(int e)
{
    return std::ldexp(1.0, e);
}
