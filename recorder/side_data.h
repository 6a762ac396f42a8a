// Side data that the recorder hides in its H.264 video frames: one SEI NAL unit near the start of a
// frame carries overlay text lines and GPS sentences. This file finds the unit, takes its items apart
// and reads the GPS fields. No Qt; every copy is bounded by its buffer and by the frame.
#pragma once

#include <cstdint>
#include <vector>

// Start code and NAL type 6 (SEI).
extern const uint8_t g_abSeiStartCode[5];

constexpr uint8_t kSeiPayloadPrivate = 0xF0;  // private data: overlay texts and GPS
constexpr uint8_t kSeiPayloadEmpty = 0xE5;    // empty marker, 9 bytes
constexpr int kSeiSearchBytes = 100;          // the unit must lie within the first 100 bytes
constexpr int kSeiMaxPayload = 255 * 3 + 254; // 1019
constexpr int kSeiMinFrame = 12;

constexpr uint8_t kSeiItemText = 1;
constexpr uint8_t kSeiItemGps = 2;
constexpr uint8_t kSeiItemPlainText = 0xFF;  // a payload that is not an item list

// One item of the unit. `data` is always zero-terminated.
struct SeiItem {
    uint8_t type = 0;
    uint8_t length = 0;
    char data[256] = {};
};

// Finds and parses the unit. Returns the payload size when a private-data unit was parsed (its items are
// in `items`); 0 for an empty-marker unit or a unit that is refused (its size run is too long or it
// claims more bytes than the frame holds); -1 when no unit was found, an argument is null or the frame is
// shorter than 12 bytes. `items` is emptied whenever the search ran. `offset` is the unit's position (0
// when none was found); `totalLength` the unit's length in bytes for a parsed or empty-marker unit (0 when
// refused).
int ParseSeiItems(const uint8_t* frame, int length, int* offset, int* totalLength, std::vector<SeiItem>* items);

// Where the recorder's unit lies in a frame, found by the rules ParseSeiItems follows. The recorder
// stores the unit raw (without emulation prevention), so its payload may hold 00 00 01: code that walks
// the start codes of a stored frame must step over the unit by its length instead.
enum class SeiUnitKind {
    None,     // no start pattern in the searched bytes, or another payload type
    Empty,    // the 9-byte empty marker (it may claim bytes past the frame's end)
    Private,  // private data whose payload and closing byte lie within the frame
    Refused,  // private data with a size run of four 0xFF, or running past the frame
};
struct SeiUnitSpan {
    SeiUnitKind kind = SeiUnitKind::None;
    int offset = 0;         // the start pattern's position
    int length = 0;         // start pattern, payload type, size run, payload and closing byte (Empty: 9)
    int payloadOffset = 0;  // Private: where the payload starts in the frame
    int payloadSize = 0;    // Private: the payload's size
    bool sizeRunTooLong = false;  // Refused for four 0xFF size bytes
};
SeiUnitSpan FindSeiUnit(const uint8_t* frame, int length);

// True with the unit's extent when the frame holds an empty-marker or private-data unit that lies wholly
// within it: the bytes a start-code walk must step over.
bool RecorderSeiUnitInFrame(const uint8_t* frame, int length, int* offset, int* unitLength);

// Knuth-Morris-Pratt failure table (patternLength entries) and search; the search returns the offset of
// the first match or -1.
void BuildKmpTable(const uint8_t* pattern, int patternLength, int* table);
int KmpSearch(const uint8_t* data, int dataLength, const uint8_t* pattern, int patternLength, const int* table);

// Splits an overlay text (at most 256 bytes looked at) at its first '^' into two zero-terminated 256-byte
// lines. Without a '^' both lines stay as they were.
constexpr int kOverlayLineSize = 256;
void SplitAtCaret(const char* text, char* line1, char* line2);

// The used fields of one GPS sentence (comma-separated; field k follows the k-th comma). Each is
// zero-terminated; a longer field is cut to 31 characters. One per play routine.
constexpr int kGpsFieldSize = 32;
struct GpsFields {
    char utcTime[kGpsFieldSize] = {};     // field 1, hhmmss.sss of the fix in UTC
    char latitude[kGpsFieldSize] = {};    // field 3, ddmm.mmmm
    char northSouth[kGpsFieldSize] = {};  // field 4, "N" or "S"
    char longitude[kGpsFieldSize] = {};   // field 5, dddmm.mmmm
    char eastWest[kGpsFieldSize] = {};    // field 6, "E" or "W"
    char speed[kGpsFieldSize] = {};       // field 7, knots
    char utcDate[kGpsFieldSize] = {};     // field 9, ddmmyy of the fix in UTC
};

// Fills `fields` from the sentence (at most `length` bytes, stopping at a zero byte). Returns 0, or -1
// when a pointer is null or the length is 0 (fields untouched).
int ParseGpsFields(const char* sentence, int length, GpsFields* fields);

// Decimal degrees of a ddmm.mmmm / dddmm.mmmm field.
double GpsDegrees(const char* field);

// 2^e; the speed factor of the play routines.
double PowerOfTwo(int e);
