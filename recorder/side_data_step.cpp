/*
 * Turns the side data of each frame into overlay slots and map points. The order is Start once,
 * then for each frame BeforeDecode, the decoder, and AfterDecode if decoding succeeded.
 * BeforeDecode clears the two lines and both flags, so AfterDecode and SetPositionSlots act just
 * on what the current frame brought, while the label, the last position and the point count carry
 * over between frames. The language texts are shared by all steps and guarded by a mutex.
 */
#include "recorder/side_data_step.h"

#include "platform/codepage.h"
#include "recorder/settings_globals.h"
#include "recorder/gps_correction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_textsMutex;
OverlayLanguageTexts g_texts;

// Returns a copy, so the caller builds its strings without holding the lock and a language change
// cannot alter them midway.
OverlayLanguageTexts CurrentTexts()
{
    std::lock_guard<std::mutex> lock(g_textsMutex);
    return g_texts;
}

// Without the cast to unsigned char, a byte above 0x7F would be sign-extended where char is
// signed: 0xE9 would become 0xFFE9.
std::u16string Ascii(const char* s)
{
    std::u16string out;
    for (; *s; ++s) out.push_back(char16_t(static_cast<unsigned char>(*s)));
    return out;
}

// "+" for N (or E), "-" for S (or W), else the field's own first character.
void SignedText(char* out, const char* hemisphere, char positive, char negative, double value)
{
    char sign[2] = {hemisphere[0], 0};
    if (hemisphere[0] == positive && hemisphere[1] == 0) sign[0] = '+';
    if (hemisphere[0] == negative && hemisphere[1] == 0) sign[0] = '-';
    std::snprintf(out, kGpsFieldSize, "%s%f", sign, value);
}

}  // namespace

void SetOverlayLanguageTexts(const OverlayLanguageTexts& texts)
{
    std::lock_guard<std::mutex> lock(g_textsMutex);
    g_texts = texts;
}

// "B12_3" gives "B12"; "_3" has nothing before the '_' and stays "_3".
std::string TrackLabelFromBusNumber(const std::string& busNumber)
{
    const std::string head = busNumber.substr(0, busNumber.find('_'));
    return head.empty() ? busNumber : head;
}

void SideDataStep::Start(std::string trackLabel, MapSink* map)
{
    m_label = std::move(trackLabel);
    // Tests the member, since the parameter has been moved from by now.
    m_labelFromOverlay = m_label.empty();
    m_map = map;
    m_gps = GpsFields{};
    m_latitudeText[0] = m_longitudeText[0] = 0;
    m_lastLongitude = m_lastLatitude = 0.0;
    m_pointCount = 0;
    m_line1[0] = m_line2[0] = 0;
    m_hasText = m_hasPoint = false;
}

void SideDataStep::BeforeDecode(uint8_t* frame, int* length, std::vector<SeiItem>& items, OsdSlots& osd,
                                int width, int height, const std::function<bool()>& stopRequested)
{
    std::memset(m_line1, 0, sizeof(m_line1));
    std::memset(m_line2, 0, sizeof(m_line2));
    m_hasText = m_hasPoint = false;
    if (!frame || !length) return;

    int offset = 0, total = 0;
    const int result = ParseSeiItems(frame, *length, &offset, &total, &items);
    if (result <= 0 || total <= 3 || items.empty()) return;

    for (const SeiItem& item : items) {
        // A stop skips the remaining items, but the unit is still cut out below and a point
        // already accepted still reaches the slots.
        if (stopRequested && stopRequested()) break;
        if (item.type == kSeiItemText || item.type == kSeiItemPlainText) {
            SplitAtCaret(item.data, m_line1, m_line2);
            m_hasText = true;
            // Set inside the loop, so a GPS item that follows the text in the same unit already
            // carries the new label.
            if (m_labelFromOverlay && m_line1[0]) m_label = m_line1;
        } else if (item.type == kSeiItemGps) {
            AcceptGpsItem(item);
        }
    }

    // ParseSeiItems only accepts a unit that lies within the frame.
    std::memmove(frame + offset, frame + offset + total, size_t(*length - offset - total));
    *length -= total;

    if (m_hasPoint) SetPositionSlots(osd, width, height);
}

void SideDataStep::AcceptGpsItem(const SeiItem& item)
{
    if (ParseGpsFields(item.data, item.length, &m_gps) != 0) return;
    if (m_gps.latitude[0] == 0 || m_gps.longitude[0] == 0) return;
    double longitude = GpsDegrees(m_gps.longitude);
    double latitude = GpsDegrees(m_gps.latitude);
    if (CorrectGpsPosition(m_gps, longitude, latitude, &longitude, &latitude) != 0) return;

    // The 450th position clears the track, sets the count to 0 and then becomes the first point of
    // the new track. Positions dropped just below for a zero coordinate have been counted too.
    if (++m_pointCount >= kMapPointsPerTrack) {
        if (m_map) m_map->ClearTrack();
        m_pointCount = 0;
    }
    // As a zero coordinate is never stored, a last position of (0, 0) means that there is none
    // yet; the jump test below relies on this to let the first fix through.
    if (longitude == 0.0 || latitude == 0.0) return;

    // A jump too far from the last accepted position is a bad fix: repeat the last position instead.
    if ((m_lastLongitude != 0.0 || m_lastLatitude != 0.0) &&
        (std::fabs(longitude - m_lastLongitude) > kGpsJumpLongitude ||
         std::fabs(latitude - m_lastLatitude) > kGpsJumpLatitude)) {
        longitude = m_lastLongitude;
        latitude = m_lastLatitude;
    }
    m_lastLongitude = longitude;
    m_lastLatitude = latitude;

    SignedText(m_latitudeText, m_gps.northSouth, 'N', 'S', latitude);
    SignedText(m_longitudeText, m_gps.eastWest, 'E', 'W', longitude);
    m_hasPoint = true;
    if (m_map) m_map->AddPoint(MapPoint{m_label, m_latitudeText, m_longitudeText});
}

void SideDataStep::SetPositionSlots(OsdSlots& osd, int width, int height) const
{
    const OverlayLanguageTexts texts = CurrentTexts();
    // Knots to km/h, then to mph: "10" gives 18.52 km/h and the text "11.508 mph".
    const float kmh = float(std::atof(m_gps.speed) * 1.852);
    char mph[48];
    std::snprintf(mph, sizeof(mph), "%.3f mph", double(kmh) * 0.621371192237334);
    const std::u16string speed = texts.carSpeed + Ascii(mph);

    // The signed texts without their sign, after the hemisphere's language text.
    const char* ns = m_gps.northSouth;
    const char* ew = m_gps.eastWest;
    const bool north = std::strcmp(ns, "N") == 0, south = std::strcmp(ns, "S") == 0;
    const bool east = std::strcmp(ew, "E") == 0, west = std::strcmp(ew, "W") == 0;
    // For these letters SignedText writes a sign in front, which the + 1 below skips: "+22.552057"
    // is shown as 22.552057 behind the latitude text. With any other hemisphere the slots, speed
    // included, keep what they held.
    if (!(north || south) || !(east || west)) return;
    if (g_nGpsoverlay == 0) return;
    const std::u16string latitude =
        (north ? texts.northernLatitude : texts.southLatitude) + Ascii(m_latitudeText[0] ? m_latitudeText + 1 : "");
    const std::u16string longitude =
        (east ? texts.eastLongitude : texts.westLongitude) + Ascii(m_longitudeText[0] ? m_longitudeText + 1 : "");

    osd[kOsdSpeedSlot].text = speed;
    osd[kOsdLatitudeSlot].text = latitude;
    osd[kOsdLongitudeSlot].text = longitude;

    // Width sets the columns and height the rows, each on its own; a size not listed leaves those
    // coordinates as they were. The speed sits 20 pixels above the position.
    if (width == 352) {
        osd[kOsdSpeedSlot].x = 190, osd[kOsdLatitudeSlot].x = 110, osd[kOsdLongitudeSlot].x = 217;
    } else if (width == 704) {
        osd[kOsdSpeedSlot].x = 225, osd[kOsdLatitudeSlot].x = 145, osd[kOsdLongitudeSlot].x = 252;
    }
    int speedY = -1, positionY = -1;
    switch (height) {
    case 240: speedY = 156, positionY = 176; break;
    case 288: speedY = 188, positionY = 208; break;
    case 480: speedY = 362, positionY = 382; break;
    case 576: speedY = 426, positionY = 446; break;
    default: break;
    }
    if (speedY >= 0) {
        osd[kOsdSpeedSlot].y = uint16_t(speedY);
        osd[kOsdLatitudeSlot].y = osd[kOsdLongitudeSlot].y = uint16_t(positionY);
    }
}

void SideDataStep::AfterDecode(OsdSlots& osd, int height) const
{
    if (!m_hasText) return;
    osd[kOsdLine1Slot].text = codepage::ToWide(m_line1);
    osd[kOsdLine1Slot].x = 10;
    // Clamped before the cast, as a negative value would wrap to a huge uint16_t: height 288 gives
    // 238, height 40 gives 0 rather than 65526.
    osd[kOsdLine1Slot].y = uint16_t(std::max(height - 50, 0));
    osd[kOsdLine2Slot].text = codepage::ToWide(m_line2);
    osd[kOsdLine2Slot].x = 10;
    osd[kOsdLine2Slot].y = uint16_t(std::max(height - 30, 0));
}
