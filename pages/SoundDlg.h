// The volume window of the playback page: one vertical slider, 0 (bottom) to 100 (top), that sets the
// playback volume at once. It hides itself when the slider loses the focus; a changed volume is saved
// to Sound.dat when the window hides and when it goes.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class CNotifySliderCtrl;
class QLabel;

class CSoundDlg : public QWidget {
    Q_OBJECT
public:
    explicit CSoundDlg(QWidget* parent = nullptr);
    ~CSoundDlg() override;

    void LoadSoundToDialog();
    void OnVScroll(int position);  // slider position 0 (top) .. 100
    void OnSliderKillFocus();

    CNotifySliderCtrl* Slider() const { return m_slider; }
    QLabel* ValueLabel() const { return m_label; }
    bool Changed() const { return m_bChanged; }
    // The window hid itself on a focus loss a moment ago (the window system may move the focus just
    // before it delivers the press that took it). A click of the Sound button forgets it.
    bool HidJustNow() const;
    void ForgetFocusHide() { m_sinceFocusHide.invalidate(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void SaveIfChanged();

    CNotifySliderCtrl* m_slider = nullptr;  // 1200
    QLabel* m_label = nullptr;              // 1201
    bool m_bChanged = false;
    QElapsedTimer m_sinceFocusHide;  // started when a focus loss hid the window
};
