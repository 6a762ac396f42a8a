// A page controller without a main window: it records what the pages ask, answers with the selection and
// the range a test sets, and hands the drive roots it is given to the session.
#pragma once

#include "pages/PageController.h"
#include "pages/PlayerSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

class FakePageController : public PageController {
public:
    explicit FakePageController(PlayerSession& session) : m_session(session) {}

    void SwitchPage(int slot) override { calls.push_back("SwitchPage " + std::to_string(slot)); }
    void SetFullScreen(bool on) override { calls.push_back(on ? "FullScreen on" : "FullScreen off"); }
    void ScanRecorderDrives() override
    {
        calls.push_back("ScanRecorderDrives");
        m_session.driveRoots = roots;
    }
    // The search list's selected row is `selection` (none: no row).
    bool TakeSelectedRecord(const RecordItem** item) override
    {
        calls.push_back("TakeSelectedRecord");
        *item = selection ? &*selection : nullptr;
        return selection.has_value();
    }
    bool HasSelectedRecord() const override { return selection.has_value(); }
    // A search page's range when the test set one, else none.
    bool SearchRange(uint32_t* start, uint32_t* end) const override
    {
        if (!hasRange) return false;
        *start = rangeStart;
        *end = rangeEnd;
        return true;
    }
    void StopAllPlayback() override { calls.push_back("StopAllPlayback"); }
    void ShowPauseButton(bool show) override { calls.push_back(show ? "ShowPauseButton" : "ShowPlayButton"); }
    bool DeleteOtherPagesRows() override { return false; }
    void ShowMapAndFlyTo(const MapPoint&) override { calls.push_back("ShowMapAndFlyTo"); }
    void MapFlyTo(const MapPoint&) override { calls.push_back("MapFlyTo"); }
    CMapDlg* MapWindow() const override { return nullptr; }

    std::vector<std::string> calls;
    std::vector<std::string> roots;
    std::optional<RecordItem> selection;
    bool hasRange = false;
    uint32_t rangeStart = 0, rangeEnd = 0;

private:
    PlayerSession& m_session;
};

}  // namespace fixture
