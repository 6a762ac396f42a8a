// The playback page (page slot 1 of the main window): the video panel, the transport and the speeds.
// This first form holds what the main window and the record-search page call; the transport, the slider
// and the speeds come later.
#pragma once

#include "platform/qt/messages.h"

#include <QWidget>

class QPushButton;

class CPlayBackDlg : public QWidget, public MessageReceiver {
    Q_OBJECT
public:
    explicit CPlayBackDlg(QWidget* parent = nullptr);
    ~CPlayBackDlg() override;

    WindowHandle Handle() const { return m_hWnd; }

    // WM_PLAY_RECORD_ITEM (relayed by the main window with a RecordItem* that lives for the call).
    LPARAM OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    // Called by the main window.
    bool IsFullScreen() const { return m_bFullScreen; }
    void SetFullScreenFlag(bool on) { m_bFullScreen = on; }
    virtual void LayoutControls();
    virtual void OnScreen();  // the screen command: full screen on or off
    QPushButton* StopButton() const { return m_stopButton; }
    virtual void OnHotKeyFast();
    virtual void OnHotKeyBackAndNormal();
    virtual void OnHotKeyNormal();

    // Called by the record-search page.
    virtual void StopCurrentPlayback();
    virtual void ShowPauseButton(bool show);

private:
    WindowHandle m_hWnd = 0;
    bool m_bFullScreen = false;
    QPushButton* m_stopButton = nullptr;
};
