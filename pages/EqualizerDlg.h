// The equalizer dialog: an on/off box, a pre-amplifier and ten band sliders, -20..+20 dB in 0.1 dB
// steps. Moving a slider changes the equalizers of the playing windows at once; closing the dialog
// writes Equalizer.dat.
#pragma once

#include "controls/SoundSettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QSlider;

class CEqualizerDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSliderCount = kEqSliderCount;  // the pre-amplifier, then band 1 (31.25 Hz) .. band 10 (16 kHz)

    explicit CEqualizerDlg(QWidget* parent = nullptr);
    ~CEqualizerDlg() override;

    void LoadSettingsToDialog();
    void OnUnseal();
    // Slider k (0 the pre-amplifier, 1..10 the bands) moved to `position` (0..400, top = +20 dB).
    void OnVScroll(int k, int position);

    QCheckBox* TurnOnBox() const { return m_checkOn; }
    QSlider* Slider(int k) const { return k >= 0 && k < kSliderCount ? m_sliders[k] : nullptr; }
    QLabel* ValueLabel(int k) const { return k >= 0 && k < kSliderCount ? m_values[k] : nullptr; }

private:
    void EnableSliders();
    void UpdateSliderLabel(int k, double level);

    QCheckBox* m_checkOn = nullptr;          // 1164
    QSlider* m_sliders[kSliderCount] = {};   // 1165, 1167..1176
    QLabel* m_values[kSliderCount] = {};     // 1166, 1187..1196
    bool m_bLoading = false;
};
