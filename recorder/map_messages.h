// Map messages of the play routines. A posted message carries only two integers, so each track point
// (label, latitude, longitude) waits by value in a small thread-safe mailbox under a sequence number;
// WM_MAP_ADD_POINT carries that number in its wParam and the receiver takes the point out. Nothing is
// shared with the UI but the mailbox, and a point whose message is lost is dropped with the oldest.
#pragma once

#include "platform/messages.h"
#include "recorder/side_data_step.h"

#include <cstdint>

// Puts a point in the mailbox and returns its sequence number (never 0).
uint32_t PutMapPoint(const MapPoint& point);
// Takes the point of `sequence` out of the mailbox; false when there is none (already taken or dropped).
bool TakeMapPoint(uint32_t sequence, MapPoint* point);
// The mailbox keeps at most this many points; older ones are dropped when a new one arrives.
constexpr size_t kMapMailboxCapacity = 1024;

// Posts to the playback page while g_bMapOpen is set: WM_MAP_ADD_POINT (wParam = sequence number of the
// point in the mailbox, lParam 0) and WM_MAP_CLEAR_TRACK (0, 0).
class PostedMapSink : public MapSink {
public:
    explicit PostedMapSink(WindowHandle page) : m_page(page) {}
    void AddPoint(const MapPoint& point) override;
    void ClearTrack() override;

private:
    WindowHandle m_page;
};
