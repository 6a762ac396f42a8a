// Synchronised playback by time: the driver that the playback page owns and ticks every 100 ms on
// the user-interface thread. It keeps the records of each channel, works out the played range, starts
// every idle window whose channel has a record at the current time, skips gaps, walks event segments,
// moves the one-hour slider window and asks the playback page to stop at the end of the range.
// It reaches the play windows and the page only through the two small interfaces below, so it runs
// without widgets and threads.
#pragma once

#include "recorder/record_item.h"
#include "recorder/time_play_state.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// What the driver needs of one play window.
class TimePlayWindow {
public:
    virtual ~TimePlayWindow() = default;
    // The window's time-play routines were started and have not ended yet.
    virtual bool IsBusy() const = 0;
    // Ends the window's old routines and starts its time-play routines on `item` (audio, then video).
    // False when they could not be started; the window is then left free, with no routine running.
    virtual bool StartTimePlay(const RecordItem& item) = 0;
    // True once after the record of the last start could not be opened.
    virtual bool TakeOpenFailure() = 0;
    // The window idled for a while: the picture of its last record goes.
    virtual void ClearPicture() = 0;
};

// What the driver needs of the pages.
class TimePlayView {
public:
    virtual ~TimePlayView() = default;
    virtual int SelectedCell() const = 0;
    // The driver may move the selection: the panel shows several cells and none is enlarged.
    virtual bool MaySelectCell() const = 0;
    virtual void SelectCell(int cell) = 0;
    // Asks the playback page to stop the play `play` (TimePlayState::m_nPlayGeneration at the tick). The
    // page stops all windows after the tick, unless another play was started or sought since.
    virtual void RequestStop(uint32_t play) = 0;
    // The playback slider shows this time.
    virtual void ShowSliderTime(uint32_t seconds) = 0;
    // The slider's range becomes the hour [start, end].
    virtual void ShowHour(uint32_t start, uint32_t end) = 0;
};

struct TimeSegment {
    uint32_t start = 0;
    uint32_t end = 0;
};

// Ticks of the driver without a record after which a window's stale picture is cleared (2.5 s).
constexpr int kIdleTicksBeforeClear = 25;
// Length of the slider window, seconds.
constexpr uint32_t kSliderWindowSeconds = 3600;
// Events closer than this (after the seconds before and after are added) play as one segment.
constexpr uint32_t kSegmentJoinSeconds = 5;
// A channel whose next record starts within this many seconds is between two of its records, not in a
// gap: its cell keeps the selection (and with it the sound and the overlay).
constexpr uint32_t kRecordJoinSeconds = 2;

// A record covers the seconds from its start to its end minus 2 (its last second counts as a gap), and
// only while t is not past `limit`. A record whose end is not after its start covers nothing.
bool RecordCoversTime(uint32_t t, uint32_t limit, const RecordItem& r);

// The segments of the listed events. `begins` and `ends` hold the events latest first, entry k of both
// belonging to one event. Event index -1 takes every event, k the event k and every later one (entries k
// down to 0). Each event is widened by `pre` seconds before and `post` after; events that overlap or lie
// at most 5 s apart join one segment, which ends at the largest end of the events it holds.
std::vector<TimeSegment> BuildEventSegments(const std::vector<uint32_t>& begins, const std::vector<uint32_t>& ends,
                                            int eventIndex, int pre, int post);

class TimePlayDriver {
public:
    using ChannelItems = std::map<int, std::vector<RecordItem>>;

    // Until a view is set, the driver's requests to the pages go nowhere.
    explicit TimePlayDriver(TimePlayState& state, TimePlayView* view = nullptr);
    void SetView(TimePlayView* view);

    // The window objects, index = window number; null entries never play.
    void SetWindow(int n, TimePlayWindow* window);
    // Number of configured channels; windows from this number on stay idle.
    void SetMaxChannels(int channels) { m_nMaxChannels = channels; }

    // The records of each channel (keys 1..channels; window i plays channel i + 1). Items whose window
    // is outside 0..7 or does not match their channel are left out. Also works out, per channel with
    // records, its earliest-starting and its latest-ending record.
    void LoadRecords(const ChannelItems& channelItems);
    const std::vector<RecordItem>& FirstItems() const { return m_firstItems; }
    const std::vector<RecordItem>& LastItems() const { return m_lastItems; }
    bool HasRecords() const { return !m_firstItems.empty(); }

    // Starts a play over [a, b] (a local folder widens it by a second on each side). False when every
    // record lies outside the range: the play stays off. The search range is kept for the re-planning.
    bool StartRange(uint32_t a, uint32_t b, bool localFolder);
    // Starts a play over event segments (ascending): from the first segment's start to the last one's end.
    bool StartEvents(const std::vector<TimeSegment>& segments);
    // The tick of timer 10 (100 ms). The caller holds g_csWindowStop. A seek queued in the shared state
    // (TimePlayState::QueueSeek) is carried out first.
    void Tick();

    // Works out the range and the current time (the first play of a range), or, while the play is on,
    // moves the current time to the earliest record start after it on any channel (a gap is skipped).
    bool ComputeTimePlayRange(uint32_t a, uint32_t b);
    // The record of window i's channel that covers the current time.
    bool FindRecordAtTime(int i, RecordItem* out);

    uint32_t TimePlayStart() const { return m_nTimePlayStart; }
    uint32_t TimePlayEnd() const { return m_nTimePlayEnd; }
    uint32_t WindowStart() const { return m_nWindowStart; }
    uint32_t WindowEnd() const { return m_nWindowEnd; }
    uint32_t SearchStart() const { return m_nSearchStart; }
    uint32_t SearchEnd() const { return m_nSearchEnd; }
    bool EventMode() const { return m_state.m_bEventMode.load() != 0; }
    int SegmentIndex() const { return m_nSegmentIndex; }
    const std::vector<TimeSegment>& Segments() const { return m_segments; }
    const RecordItem& WindowItem(int n) const { return m_windowItems[size_t(n)]; }
    // How many times the driver asked the page to stop a play.
    int StopRequests() const { return m_nStopRequests; }

private:
    // The one seek of the play: every window was stopped; they start again at `seconds`, and the slider
    // follows from there, also when that lies before the time it showed.
    void Resume(uint32_t seconds);
    void StartOn(uint32_t a, uint32_t b);
    bool AnyWindowBusy() const;
    bool IsSkipped(const RecordItem& r) const;
    // Window i's channel has a record covering t or starting at most kRecordJoinSeconds after it.
    bool HasRecordSoon(int i, uint32_t t) const;
    int ActiveWindows() const;
    void AskStop(uint32_t play);

    TimePlayState& m_state;
    TimePlayView* m_view;
    std::array<TimePlayWindow*, kTimePlayWindows> m_windows{};
    int m_nMaxChannels = kTimePlayWindows;

    ChannelItems m_channelItems;
    std::vector<RecordItem> m_firstItems;  // sorted by start
    std::vector<RecordItem> m_lastItems;   // sorted by end
    std::array<RecordItem, kTimePlayWindows> m_windowItems{};
    // Records that could not be opened in this play: passed over, so that the play goes on past them.
    std::set<std::tuple<std::string, uint32_t, uint32_t>> m_unopenable;

    bool m_bLocalFolder = false;
    bool m_bWasOn = false;    // the play was on at the last tick
    int m_nStopRequests = 0;
    uint32_t m_nSearchStart = 0, m_nSearchEnd = 0;
    uint32_t m_nTimePlayStart = 0, m_nTimePlayEnd = 0;
    uint32_t m_nWindowStart = 0, m_nWindowEnd = 0;
    uint32_t m_nSliderTime = 0;
    std::array<int, kTimePlayWindows> m_nIdleTicks{};
    std::array<bool, kTimePlayWindows> m_bTimeShown{};

    std::vector<TimeSegment> m_segments;
    int m_nSegmentIndex = 0;
    uint32_t m_nSegmentStart = 0;
};
