// The side-data step that both video play routines run on each frame: before decoding it reads the SEI
// unit's overlay text and GPS items, updates the window's GPS state and overlay slots, hands accepted
// points to the map and cuts the unit out of the frame; after a successful decode it places the two
// overlay text lines. One SideDataStep per play routine; everything runs on that routine's thread.
#pragma once

#include "recorder/side_data.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One overlay slot of a window, drawn by the window's draw callback.
struct OsdText {
    uint8_t visible = 1;
    uint16_t x = 0;
    uint16_t y = 0;
    std::u16string text;
};
constexpr int kOsdSlotCount = 27;
using OsdSlots = std::array<OsdText, kOsdSlotCount>;
constexpr int kOsdSpeedSlot = 0;
constexpr int kOsdLatitudeSlot = 1;
constexpr int kOsdLongitudeSlot = 2;
constexpr int kOsdLine1Slot = 16;
constexpr int kOsdLine2Slot = 17;

// A track point as the map draws it; texts in the system code page, carried by value.
struct MapPoint {
    std::string label;
    std::string latitude;   // e.g. "+22.552057"
    std::string longitude;  // e.g. "+114.059463"
};

// Where accepted points go (the playback page's map, or a test double).
class MapSink {
public:
    virtual ~MapSink() = default;
    virtual void AddPoint(const MapPoint& point) = 0;
    virtual void ClearTrack() = 0;
};

// Language texts that prefix the GPS overlay texts ("Car_speed", "Northern_latitude", "South_latitude",
// "East_longitude", "West_longitude"). The playback page sets them once the language is loaded.
struct OverlayLanguageTexts {
    std::u16string carSpeed;
    std::u16string northernLatitude;
    std::u16string southLatitude;
    std::u16string eastLongitude;
    std::u16string westLongitude;
};
void SetOverlayLanguageTexts(const OverlayLanguageTexts& texts);

// The label of a record's track: the bus number up to its first '_', or the whole text when that is empty.
std::string TrackLabelFromBusNumber(const std::string& busNumber);

constexpr int kMapPointsPerTrack = 450;  // the map's track is cleared every 450 points
constexpr double kGpsJumpLongitude = 1.0;
constexpr double kGpsJumpLatitude = 2.0;

class SideDataStep {
public:
    // A routine starts: last position (0, 0), no points yet. `map` may be null (no map messages);
    // it must outlive the routine. An empty `trackLabel` (a record without a bus number) takes the
    // record's first overlay line, where the recorder writes its bus number and channel.
    void Start(std::string trackLabel, MapSink* map);

    // Before decoding. Parses the frame's unit into `items`, applies its texts and GPS points (stopping
    // early when `stopRequested` says so), updates the speed and position slots, and cuts the unit out of
    // the frame (`length` shrinks). A frame without usable side data is left as it is.
    void BeforeDecode(uint8_t* frame, int* length, std::vector<SeiItem>& items, OsdSlots& osd, int width,
                      int height, const std::function<bool()>& stopRequested = {});

    // After a successful decode: the two text lines of this frame into slots 16 and 17.
    void AfterDecode(OsdSlots& osd, int height) const;

    const GpsFields& Gps() const { return m_gps; }
    const char* LatitudeText() const { return m_latitudeText; }
    const char* LongitudeText() const { return m_longitudeText; }
    bool HadText() const { return m_hasText; }
    bool HadPoint() const { return m_hasPoint; }
    int PointCount() const { return m_pointCount; }

private:
    void AcceptGpsItem(const SeiItem& item);
    void SetPositionSlots(OsdSlots& osd, int width, int height) const;

    std::string m_label = "car";
    bool m_labelFromOverlay = false;
    MapSink* m_map = nullptr;
    GpsFields m_gps;
    char m_latitudeText[kGpsFieldSize] = {};   // signed decimal degrees, "+22.552057"
    char m_longitudeText[kGpsFieldSize] = {};
    double m_lastLongitude = 0.0;
    double m_lastLatitude = 0.0;
    int m_pointCount = 0;
    char m_line1[kOverlayLineSize] = {};
    char m_line2[kOverlayLineSize] = {};
    bool m_hasText = false;
    bool m_hasPoint = false;
};
