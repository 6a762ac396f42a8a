#include "pages/PlayBackDlg.h"

#include <QPushButton>

CPlayBackDlg::CPlayBackDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("PlayBackPage");
    m_stopButton = new QPushButton(this);
    m_stopButton->setObjectName("Stop");  // control 1011
    m_stopButton->hide();
    m_hWnd = RegisterWindow(this, this);
}

CPlayBackDlg::~CPlayBackDlg() { UnregisterWindow(m_hWnd); }

LPARAM CPlayBackDlg::OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (msg == WM_PLAY_RECORD_ITEM) return 0;
    return 0;
}

void CPlayBackDlg::LayoutControls() {}
void CPlayBackDlg::OnScreen() {}
void CPlayBackDlg::OnHotKeyFast() {}
void CPlayBackDlg::OnHotKeyBackAndNormal() {}
void CPlayBackDlg::OnHotKeyNormal() {}
void CPlayBackDlg::StopCurrentPlayback() {}
void CPlayBackDlg::ShowPauseButton(bool show) { (void)show; }
