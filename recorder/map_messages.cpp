/*
 * Hands track points to a window through a mutex-guarded queue and posted messages. A point is
 * stored first and its number posted after, so the receiver can find it as soon as the message
 * arrives.
 */
#include "recorder/map_messages.h"

#include "recorder/engine_settings.h"

#include <deque>
#include <mutex>

namespace {

struct Mailbox {
    std::mutex mutex;
    std::deque<std::pair<uint32_t, MapPoint>> points;  // oldest first
    uint32_t next = 1;
};

Mailbox& mailbox()
{
    static Mailbox m;
    return m;
}

}  // namespace

uint32_t PutMapPoint(const MapPoint& point)
{
    Mailbox& m = mailbox();
    std::lock_guard<std::mutex> lock(m.mutex);
    uint32_t sequence = m.next++;
    if (sequence == 0) sequence = m.next++;  // 0 never names a point
    // Dropping before adding keeps the queue within its capacity; a later take of the dropped
    // number returns false.
    if (m.points.size() >= kMapMailboxCapacity) m.points.pop_front();
    m.points.emplace_back(sequence, point);
    return sequence;
}

bool TakeMapPoint(uint32_t sequence, MapPoint* point)
{
    Mailbox& m = mailbox();
    std::lock_guard<std::mutex> lock(m.mutex);
    for (auto it = m.points.begin(); it != m.points.end(); ++it) {
        if (it->first != sequence) continue;
        // A null `point` just discards the entry.
        if (point) *point = std::move(it->second);
        m.points.erase(it);
        return true;
    }
    return false;
}

void PostedMapSink::AddPoint(const MapPoint& point)
{
    if (!g_bMapOpen.load()) return;
    const uint32_t sequence = PutMapPoint(point);
    // When posting fails no message will claim the point, so it is removed at once.
    if (!PostMessage(m_page, WM_MAP_ADD_POINT, WPARAM(sequence), 0)) TakeMapPoint(sequence, nullptr);
}

void PostedMapSink::ClearTrack()
{
    if (g_bMapOpen.load()) PostMessage(m_page, WM_MAP_CLEAR_TRACK, 0, 0);
}
