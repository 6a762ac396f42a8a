// The volume window of the playback page: one vertical slider, 0 (bottom) to 100 (top), that sets the
// playback volume at once. It hides itself when the slider loses the focus; a changed volume is saved
// to Sound.dat when the window hides and when it goes.
#pragma once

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

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void SaveIfChanged();

    CNotifySliderCtrl* m_slider = nullptr;  // 1200
    QLabel* m_label = nullptr;              // 1201
    bool m_bChanged = false;
};
