// What the record-search page's time play needs of the playback page (its panel, slider, speed display,
// stop message and play windows), behind one interface, so that the search page never includes the
// playback page. The main window makes the real one over the playback page; tests may make fakes.
#pragma once

#include "recorder/time_play_driver.h"

#include <cstdint>

class CPlayBackDlg;
class PlaybackPageLink;

class TimePlayPanel : public TimePlayView {
public:
    // The panel's cell count (1, 4 or 9) and its change.
    virtual int Layout() const = 0;
    virtual void SetLayout(int cells) = 0;
    // The slider shows the hour [start, end], its thumb at start.
    virtual void ShowSliderRange(uint32_t start, uint32_t end) = 0;
    // The speed display back to "x 1".
    virtual void ResetSpeedDisplay() = 0;
    // A new play by time clears the cut marks.
    virtual void CancelCutMarks() {}
    // The page the play windows are started through.
    virtual PlaybackPageLink* PlayWindowsPage() = 0;
};

class PlaybackTimePlayPanel : public TimePlayPanel {
public:
    explicit PlaybackTimePlayPanel(CPlayBackDlg* playback) : m_playback(playback) {}

    int SelectedCell() const override;
    bool MaySelectCell() const override;
    void SelectCell(int cell) override;
    void RequestStop() override;
    void ShowSliderTime(uint32_t seconds) override;
    void ShowHour(uint32_t start, uint32_t end) override;
    int Layout() const override;
    void SetLayout(int cells) override;
    void ShowSliderRange(uint32_t start, uint32_t end) override;
    void ResetSpeedDisplay() override;
    void CancelCutMarks() override;
    PlaybackPageLink* PlayWindowsPage() override;

private:
    CPlayBackDlg* m_playback;
};
