// What a page asks of the window that holds the pages. The pages never reach each other directly: the
// main window implements this and passes each request to the page it concerns (or connects the pages'
// signals where it builds them); tests use a fake.
#pragma once

#include <cstdint>

class CMapDlg;
struct MapPoint;
struct RecordItem;

class PageController {
public:
    virtual ~PageController() = default;

    // Shows the page of a slot (0 record search, 1 playback, 2 log, 3 local folder, 4 event, 5 picture).
    virtual void SwitchPage(int slot) = 0;
    // Full screen of the playback page on or off.
    virtual void SetFullScreen(bool on) = 0;
    // Finds the recorder media afresh into the session's drive roots.
    virtual void ScanRecorderDrives() = 0;

    // The record-search page's selected row, taken for a play by file: false when no row is selected (the
    // page says so, unless the playback page asked); otherwise `*item` is the row's record, or null when
    // the record is not found.
    virtual bool TakeSelectedRecord(const RecordItem** item) = 0;
    // True when the record-search page's list has a selected row.
    virtual bool HasSelectedRecord() const = 0;
    // The record-search page's time range (calendar seconds); false when there is no such page.
    virtual bool SearchRange(uint32_t* start, uint32_t* end) const = 0;

    // Before a search: the playback page stops what it plays, every window stops, the slider returns to 0.
    virtual void StopAllPlayback() = 0;
    // The playback page shows its pause button (true) or its play button.
    virtual void ShowPauseButton(bool show) = 0;
    // A record search begins: the local-folder and event pages delete their list rows. True when the
    // local-folder list had rows (its records were the search result until now).
    virtual bool DeleteOtherPagesRows() = 0;

    // The map window docked beside the main window: made and shown on the first request, then moved to
    // `point`; MapWindow() is null until then.
    virtual void ShowMapAndFlyTo(const MapPoint& point) = 0;
    virtual void MapFlyTo(const MapPoint& point) = 0;
    virtual CMapDlg* MapWindow() const = 0;
};
