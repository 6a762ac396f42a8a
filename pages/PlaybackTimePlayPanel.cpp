/*
 * Passes the requests of time play on to the playback page's panel, slider and cut bar. It keeps
 * nothing but a pointer to that page, so the page must outlive it. A stop is posted as a message,
 * while the other requests are direct calls.
 */
#include "pages/PlaybackTimePlayPanel.h"

#include "pages/CutMarkerBar.h"
#include "pages/PlayBackDlg.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "settings/player_settings.h"

int PlaybackTimePlayPanel::SelectedCell() const
{
    return m_playback->Panel()->GetSelectedCell();
}

bool PlaybackTimePlayPanel::MaySelectCell() const
{
    const CVideoPanelDlg* panel = m_playback->Panel();
    // An enlarged panel, a one-cell layout or a nonzero g_nVideoMode is each enough to forbid it.
    return !panel->IsEnlarged() && panel->m_nLayout != 1 && g_nVideoMode == 0;
}

void PlaybackTimePlayPanel::SelectCell(int cell)
{
    m_playback->Panel()->SelectCell(cell);
}

void PlaybackTimePlayPanel::RequestStop()
{
    PostMessage(m_playback->Handle(), WM_STOP_TIME_PLAY, 0, 0);
}

void PlaybackTimePlayPanel::ShowSliderTime(uint32_t seconds)
{
    m_playback->Slider()->setValue(int(seconds));
}

void PlaybackTimePlayPanel::ShowHour(uint32_t start, uint32_t end)
{
    ShowSliderRange(start, end);
}

int PlaybackTimePlayPanel::Layout() const
{
    return int(m_playback->Panel()->m_nLayout);
}

void PlaybackTimePlayPanel::SetLayout(int cells)
{
    m_playback->Panel()->SetLayout(cells);
}

void PlaybackTimePlayPanel::ShowSliderRange(uint32_t start, uint32_t end)
{
    CSkinSliderCtrl* slider = m_playback->Slider();
    slider->setValue(0);
    slider->setRange(int(start), int(end));
    slider->setValue(int(start));
    slider->update();
    // The cut bar takes a start and a length: 3600 to 7200 is passed as 3600 and 3600.
    m_playback->CutBar()->SetTimeRange(start, int32_t(end - start));
}

void PlaybackTimePlayPanel::CancelCutMarks()
{
    m_playback->CutBar()->OnCancelMarks();
}

void PlaybackTimePlayPanel::ResetSpeedDisplay()
{
    // By the fast button's rule -1 goes to 0, which is x 1; starting from 0 would give 1.
    int e = -1;
    m_playback->CycleFastSpeed(e);
}

PlaybackPageLink* PlaybackTimePlayPanel::PlayWindowsPage()
{
    return m_playback;
}
