// Builds the recorder's side-data SEI unit byte by byte, independently of the parser: start code with
// NAL type 6, payload type, the size run, the payload and a closing byte. The payload is an item list
// ('x', count, two unused bytes, {type, length, data} items) or a plain text. Used by the demo-medium
// maker and the play tests to put overlay texts and GPS points into real H.264 frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct SideDataItem {
    uint8_t type = 0;
    std::vector<uint8_t> data;
};

// Item of type 1: two overlay lines joined by '^' (at most 255 bytes in all).
SideDataItem OverlayTextItem(const std::string& line1, const std::string& line2);
// An overlay line of exactly `length` characters, `text` followed by filler: for items longer than
// 127 bytes, whose length byte has its top bit set.
std::string OverlayLineOfLength(const std::string& text, size_t length);
// Item of type 2: a GPS sentence.
SideDataItem GpsItem(const std::string& sentence);

// An RMC-style sentence whose fields 3..7 are latitude (ddmm.mmmm), N/S, longitude (dddmm.mmmm), E/W and
// speed in knots: "$GPRMC,120000.000,A,<lat>,<ns>,<lon>,<ew>,<knots>,0.00,010124,,,A".
std::string GpsSentence(const std::string& latitude, const std::string& northSouth, const std::string& longitude,
                        const std::string& eastWest, const std::string& knots);
// The same from signed decimal degrees (south and west negative).
std::string GpsSentenceFromDegrees(double latitude, double longitude, double knots);

// Payload of an item list: 'x', the count, two bytes the reader skips (zero, as a recorder leaves them),
// the items. The payload is stored raw: with a first item of type 1 or 2 it holds 00 00 01 (or 00 00 02).
// `count` overrides the stored item count (for damaged units); -1 = items.size().
std::vector<uint8_t> ItemListPayload(const std::vector<SideDataItem>& items, int count = -1);
// Payload that is one plain text (not beginning with 'x').
std::vector<uint8_t> TextPayload(const std::string& text);

// The size run of a payload size: 0xFF per full 255, then the remainder (1019 at most fits 4 bytes).
std::vector<uint8_t> SizeRun(size_t size);

// A whole unit: 00 00 00 01 06, payload type (0xF0 private data), size run, payload, closing byte 0x80.
// Its length is payload size + size-run length + 7.
std::vector<uint8_t> SeiUnit(const std::vector<uint8_t>& payload, uint8_t payloadType = 0xF0);
// The same with a size run given as raw bytes (for refused or lying sizes); no payload check.
std::vector<uint8_t> SeiUnitRaw(uint8_t payloadType, const std::vector<uint8_t>& sizeRun,
                                const std::vector<uint8_t>& payload);
// The 9-byte empty marker unit (payload type 0xE5).
std::vector<uint8_t> EmptyMarkerUnit();

// A unit with overlay lines and, when `sentence` is not empty, a GPS item.
std::vector<uint8_t> OverlayAndGpsUnit(const std::string& line1, const std::string& line2,
                                       const std::string& sentence);

// `frame` with `unit` inserted at byte `at` (0 = in front, where the recorder puts it).
std::vector<uint8_t> InsertUnit(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& unit, size_t at = 0);

}  // namespace fixture
