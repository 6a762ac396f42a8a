#include "recorder/time_play_driver.h"

#include <algorithm>
#include <limits>

namespace {

uint32_t SaturatingAdd(uint32_t a, int64_t b)
{
    const int64_t sum = int64_t(a) + b;
    return uint32_t(std::clamp<int64_t>(sum, 0, std::numeric_limits<uint32_t>::max()));
}

auto RecordKey(const RecordItem& r)
{
    return std::make_tuple(r.filename, r.row.offset, r.row.start_time);
}

}  // namespace

bool RecordCoversTime(uint32_t t, uint32_t limit, const RecordItem& r)
{
    // Counted in 64 bits: an end of 0 must not wrap into "covers every later time".
    return t <= limit && r.row.start_time <= t && uint64_t(t) + 1 < uint64_t(r.row.end_time);
}

std::vector<TimeSegment> BuildEventSegments(const std::vector<uint32_t>& begins, const std::vector<uint32_t>& ends,
                                            int eventIndex, int pre, int post)
{
    std::vector<TimeSegment> segments;
    const int count = int(std::min(begins.size(), ends.size()));
    if (count == 0 || eventIndex < -1 || eventIndex >= count) return segments;
    const int first = eventIndex == -1 ? count - 1 : eventIndex;

    TimeSegment cur{};
    for (int k = first; k >= 0; --k) {
        const uint32_t s = SaturatingAdd(begins[size_t(k)], -int64_t(pre));
        const uint32_t e = SaturatingAdd(ends[size_t(k)], post);
        if (k == first) {
            cur = {s, e};
            continue;
        }
        if (s > cur.end && s - cur.end > kSegmentJoinSeconds) {
            segments.push_back(cur);
            cur = {s, e};
        } else {
            // An event wholly inside a longer one that began earlier must not cut the segment short.
            cur.end = std::max(cur.end, e);
        }
    }
    segments.push_back(cur);
    return segments;
}

namespace {

// The view of a driver that has none: no panel, no slider, nobody to stop.
class NoTimePlayView : public TimePlayView {
public:
    int SelectedCell() const override { return 0; }
    bool MaySelectCell() const override { return false; }
    void SelectCell(int) override {}
    void RequestStop(uint32_t) override {}
    void ShowSliderTime(uint32_t) override {}
    void ShowHour(uint32_t, uint32_t) override {}
};
NoTimePlayView g_noView;

}  // namespace

TimePlayDriver::TimePlayDriver(TimePlayState& state, TimePlayView* view) : m_state(state), m_view(view ? view : &g_noView)
{
}

void TimePlayDriver::SetView(TimePlayView* view)
{
    m_view = view ? view : &g_noView;
}

void TimePlayDriver::SetWindow(int n, TimePlayWindow* window)
{
    if (n >= 0 && n < kTimePlayWindows) m_windows[size_t(n)] = window;
}

void TimePlayDriver::LoadRecords(const ChannelItems& channelItems)
{
    m_channelItems.clear();
    m_firstItems.clear();
    m_lastItems.clear();
    for (const auto& [channel, items] : channelItems) {
        std::vector<RecordItem>& kept = m_channelItems[channel];
        for (const RecordItem& item : items) {
            // Only windows 0..7 play, and window i plays channel i + 1.
            if (item.nWindow < 0 || item.nWindow >= kTimePlayWindows || item.nWindow != channel - 1) continue;
            kept.push_back(item);
        }
        if (kept.empty()) continue;
        m_firstItems.push_back(*std::min_element(kept.begin(), kept.end(), [](const RecordItem& a, const RecordItem& b) {
            return a.row.start_time < b.row.start_time;
        }));
        m_lastItems.push_back(*std::max_element(kept.begin(), kept.end(), [](const RecordItem& a, const RecordItem& b) {
            return a.row.end_time < b.row.end_time;
        }));
    }
    std::stable_sort(m_firstItems.begin(), m_firstItems.end(),
                     [](const RecordItem& a, const RecordItem& b) { return a.row.start_time < b.row.start_time; });
    std::stable_sort(m_lastItems.begin(), m_lastItems.end(),
                     [](const RecordItem& a, const RecordItem& b) { return a.row.end_time < b.row.end_time; });
}

bool TimePlayDriver::ComputeTimePlayRange(uint32_t a, uint32_t b)
{
    if (m_firstItems.empty() || m_lastItems.empty()) return false;
    if (m_bLocalFolder) {
        a = SaturatingAdd(a, -1);
        b = SaturatingAdd(b, 1);
    }
    const uint32_t now = m_state.m_nCurrentTime.load();
    if (m_state.m_bTimePlay.load()) {
        // Re-planning: jump to the earliest record start after the current time on any channel.
        bool found = false;
        uint32_t next = 0;
        int k = 0;
        for (const auto& [channel, items] : m_channelItems) {
            if (k++ >= kTimePlayWindows) break;
            for (const RecordItem& r : items) {
                if (r.row.start_time > now && (!found || r.row.start_time < next)) {
                    next = r.row.start_time;
                    found = true;
                }
            }
        }
        if (!found) return false;
        m_state.AdvanceCurrentTime(next);
        return true;
    }
    const RecordItem& f = m_firstItems.front();
    const RecordItem& l = m_lastItems.back();
    if (f.row.start_time < a && l.row.end_time < a) return false;
    if (f.row.start_time > b && l.row.end_time > b) return false;
    m_nTimePlayStart = std::max(a, f.row.start_time);
    m_state.m_nCurrentTime = m_nTimePlayStart;
    m_nTimePlayEnd = b < l.row.end_time ? b : l.row.end_time;
    m_nWindowStart = m_nTimePlayStart;
    m_nWindowEnd = std::min(SaturatingAdd(m_nTimePlayStart, kSliderWindowSeconds), m_nTimePlayEnd);
    return true;
}

void TimePlayDriver::StartOn(uint32_t a, uint32_t b)
{
    m_state.m_bSeekPending = 0;
    m_state.m_bTimePlay = 0;
    ++m_state.m_nPlayGeneration;  // a stop asked for by the play before no longer applies
    m_nTimePlayStart = m_nTimePlayEnd = m_nWindowStart = m_nWindowEnd = 0;
    m_unopenable.clear();
    const bool ok = ComputeTimePlayRange(a, b);
    m_state.ResetWindows();
    m_nIdleTicks.fill(0);
    m_nSliderTime = 0;
    m_bWasOn = false;
    if (ok) m_state.m_bTimePlay = 1;
}

bool TimePlayDriver::StartRange(uint32_t a, uint32_t b, bool localFolder)
{
    m_bLocalFolder = localFolder;
    m_nSearchStart = a;
    m_nSearchEnd = b;
    m_state.m_bEventMode = 0;
    m_segments.clear();
    m_nSegmentIndex = 0;
    StartOn(a, b);
    return m_state.m_bTimePlay.load() != 0;
}

bool TimePlayDriver::StartEvents(const std::vector<TimeSegment>& segments)
{
    m_bLocalFolder = false;
    m_segments = segments;
    m_nSegmentIndex = 0;
    m_state.m_bEventMode = 0;
    if (segments.empty()) {
        m_state.m_bTimePlay = 0;
        return false;
    }
    m_nSegmentStart = segments.front().start;
    m_state.m_nSegmentEnd = segments.front().end;
    StartOn(segments.front().start, segments.back().end);
    m_state.m_bEventMode = 1;
    return m_state.m_bTimePlay.load() != 0;
}

void TimePlayDriver::Resume(uint32_t seconds)
{
    m_state.m_nCurrentTime = seconds;  // a seek may go back
    m_state.ResetWindows();
    m_bWasOn = false;
    m_state.m_bTimePlay = 1;
}

bool TimePlayDriver::IsSkipped(const RecordItem& r) const
{
    return !m_unopenable.empty() && m_unopenable.count(RecordKey(r)) != 0;
}

bool TimePlayDriver::FindRecordAtTime(int i, RecordItem* out)
{
    if (i < 0 || i >= kTimePlayWindows) return false;
    const auto it = m_channelItems.find(i + 1);
    if (it == m_channelItems.end()) return false;
    uint32_t limit = m_nTimePlayEnd;
    if (m_state.m_bEventMode.load()) {
        m_state.AdvanceCurrentTime(m_nSegmentStart);
        limit = m_state.m_nSegmentEnd.load();
    }
    const uint32_t t = m_state.m_nCurrentTime.load();
    for (const RecordItem& r : it->second) {
        if (RecordCoversTime(t, limit, r) && !IsSkipped(r)) {
            if (out) *out = r;
            return true;
        }
    }
    return false;
}

bool TimePlayDriver::HasRecordSoon(int i, uint32_t t) const
{
    const auto it = m_channelItems.find(i + 1);
    if (it == m_channelItems.end()) return false;
    for (const RecordItem& r : it->second)
        if (uint64_t(r.row.start_time) <= uint64_t(t) + kRecordJoinSeconds && uint64_t(t) + 1 < r.row.end_time &&
            !IsSkipped(r))
            return true;
    return false;
}

bool TimePlayDriver::AnyWindowBusy() const
{
    for (TimePlayWindow* w : m_windows)
        if (w && w->IsBusy()) return true;
    return false;
}

void TimePlayDriver::AskStop(uint32_t play)
{
    ++m_nStopRequests;
    m_view->RequestStop(play);
}

int TimePlayDriver::ActiveWindows() const
{
    return std::clamp(m_nMaxChannels, 0, kTimePlayWindows);
}

void TimePlayDriver::Tick()
{
    if (m_state.m_bSeekPending.exchange(0)) Resume(m_state.m_nSeekTime.load());
    if (!m_state.m_bTimePlay.load()) {
        m_bWasOn = false;
        return;
    }
    if (!m_bWasOn) {
        // Switched on again (a new play, or the page's seek after stopping every window): the slider
        // follows from the new current time, even when that lies before the old one.
        m_bWasOn = true;
        m_nSliderTime = 0;
        m_nIdleTicks.fill(0);
        m_state.ResetWindows();
    }
    m_state.m_nSelectedCell = m_view->SelectedCell();
    m_state.m_nTickTime = m_state.m_nCurrentTime.load();

    bool covered = false;  // some window's channel has a record at the current time, started or not
    for (int i = 0; i < ActiveWindows(); ++i) {
        TimePlayWindow* w = m_windows[size_t(i)];
        if (!w) continue;
        if (w->IsBusy()) {
            m_nIdleTicks[size_t(i)] = 0;
            continue;
        }
        if (w->TakeOpenFailure()) m_unopenable.insert(RecordKey(m_windowItems[size_t(i)]));
        m_state.m_abWindowHasRecord[i] = 1;
        RecordItem item;
        if (FindRecordAtTime(i, &item)) {
            m_windowItems[size_t(i)] = item;
            m_nIdleTicks[size_t(i)] = 0;
            m_bTimeShown[size_t(i)] = true;
            covered = true;
            if (!w->StartTimePlay(item)) m_state.m_abWindowHasRecord[i] = 0;
            continue;
        }
        if (++m_nIdleTicks[size_t(i)] >= kIdleTicksBeforeClear) {
            if (m_bTimeShown[size_t(i)]) w->ClearPicture();
            m_bTimeShown[size_t(i)] = false;
            m_nIdleTicks[size_t(i)] = 0;
        }
        m_state.m_abWindowHasRecord[i] = 0;
    }

    int count = 0, lowest = -1;
    for (int i = 0; i < kTimePlayWindows; ++i) {
        if (!m_state.m_abWindowHasRecord[i].load()) continue;
        ++count;
        if (lowest < 0) lowest = i;
    }
    if (count > 0 && m_view->MaySelectCell()) {
        // The selection leaves a channel only in a real gap of it, not in the tick between two of its
        // records (the last second of a record counts as a gap, and its routine may end before the
        // next record's start is reached).
        const int selected = m_view->SelectedCell();
        const bool keep = selected >= 0 && selected < kTimePlayWindows &&
                          (m_state.m_abWindowHasRecord[selected].load() ||
                           HasRecordSoon(selected, m_state.m_nCurrentTime.load()));
        if (!keep) {
            m_view->SelectCell(lowest);
            m_state.m_nSelectedCell = lowest;
        }
    }

    const uint32_t play = m_state.m_nPlayGeneration.load();
    if (m_state.m_nCurrentTime.load() >= m_nTimePlayEnd) AskStop(play);

    bool nextSegment = false;
    if (m_state.m_bEventMode.load() && m_state.m_nCurrentTime.load() >= m_state.m_nSegmentEnd.load() &&
        !AnyWindowBusy()) {
        if (size_t(m_nSegmentIndex) + 1 < m_segments.size()) {
            ++m_nSegmentIndex;
            m_nSegmentStart = m_segments[size_t(m_nSegmentIndex)].start;
            m_state.m_nSegmentEnd = m_segments[size_t(m_nSegmentIndex)].end;
            m_state.AdvanceCurrentTime(m_nSegmentStart);
            nextSegment = true;
        } else {
            m_state.m_bEventMode = 0;
            AskStop(play);
        }
    }

    // The windows were looked at for the segment that ended: the next tick looks for the records of the
    // new one, which may well be the record that held the last (one recording, two events). A record
    // whose routines could not be started is no gap either: the next tick tries it again.
    if (count == 0 && !covered && !nextSegment && !ComputeTimePlayRange(m_nSearchStart, m_nSearchEnd) &&
        !AnyWindowBusy()) {
        // Nothing covers the current time and no record starts after it: the play is over (without this,
        // a last record that cannot be opened would keep the play on for ever).
        AskStop(play);
    }

    const uint32_t now = m_state.m_nCurrentTime.load();
    if (now > m_nSliderTime) {
        m_nSliderTime = now;
        m_view->ShowSliderTime(now);
    }
    if (now >= m_nWindowEnd) {
        m_nWindowStart = now;
        m_nWindowEnd = std::min(SaturatingAdd(now, kSliderWindowSeconds), m_nTimePlayEnd);
        m_view->ShowHour(m_nWindowStart, m_nWindowEnd);
    }
}
