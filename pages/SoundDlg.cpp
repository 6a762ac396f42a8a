/*
 * Ties a vertical slider to the playback volume, the slider position being 100 minus the volume. A
 * moved slider goes through OnVScroll straight into g_nSoundVolume and marks the window changed;
 * the mark makes the next hide, or the destructor, write the settings. Losing the focus hides the
 * window, so that path saves as well. LoadSoundToDialog runs the other way, from the settings to
 * the slider and the label.
 */
#include "pages/SoundDlg.h"

#include "pages/NotifySliderCtrl.h"
#include "recorder/engine_settings.h"
#include "settings/LangText.h"
#include "controls/SoundSettings.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

CSoundDlg::CSoundDlg(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("SoundDlg");
    setAttribute(Qt::WA_QuitOnClose, false);
    // The groove is lit below the handle, where the volume is: the slider is drawn with position 0 at
    // the top, and Qt would light the part above it.
    setStyleSheet("QWidget#SoundDlg { background-color: #444547; } QLabel { color: #c4c4c4; }"
                  "QSlider::groove:vertical { background: #2a2a2c; width: 4px; border-radius: 2px; }"
                  "QSlider::sub-page:vertical { background: #2a2a2c; border-radius: 2px; }"
                  "QSlider::add-page:vertical { background: #3d8ee0; border-radius: 2px; }"
                  "QSlider::handle:vertical { background: #e6e6e6; border: 1px solid #8a8a8a; height: 10px;"
                  " margin: 0 -6px; border-radius: 3px; }");
    m_slider = new CNotifySliderCtrl(Qt::Vertical, this);
    m_slider->setRange(0, 100);
    m_slider->setPageStep(1);
    m_slider->setSingleStep(1);
    m_slider->setInvertedAppearance(true);  // position 0 at the top: full volume
    // Keys and wheel turn round with the appearance: Up lowers the position and so raises the
    // volume.
    m_slider->setInvertedControls(true);
    m_slider->setFixedHeight(110);
    m_slider->setToolTip(GetLangText("T_SoundAdjust"));
    m_label = new QLabel(QStringLiteral("100"), this);
    m_label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_slider, 0, Qt::AlignHCenter);
    layout->addWidget(m_label);
    setFixedSize(44, 150);
    connect(m_slider, &QSlider::valueChanged, this, &CSoundDlg::OnVScroll);
    connect(m_slider, &CNotifySliderCtrl::focusLost, this, &CSoundDlg::OnSliderKillFocus);
    LoadSoundToDialog();
}

// Needed besides hideEvent: if QWidget's destructor hides a window still shown, this class's
// override is no longer reached.
CSoundDlg::~CSoundDlg() { SaveIfChanged(); }

void CSoundDlg::LoadSoundToDialog()
{
    LoadSoundSettings();
    const int volume = std::clamp(g_nSoundVolume.load(), 0, 100);
    const bool changed = m_bChanged;
    // A differing position emits valueChanged, so OnVScroll runs and sets m_bChanged, which is why
    // the flag was copied first. With an equal position no signal comes, so the label is set here
    // too. Volume 70 gives position 30.
    m_slider->setValue(100 - volume);
    m_label->setText(QString::number(volume));
    m_bChanged = changed;  // loading is no change of the user's
}

void CSoundDlg::OnVScroll(int position)
{
    const int volume = 100 - std::clamp(position, 0, 100);
    g_nSoundVolume = volume;  // the audio routines apply it with their next frame
    m_label->setText(QString::number(volume));
    m_bChanged = true;
}

void CSoundDlg::OnSliderKillFocus()
{
    // Only a visible window starts the clock, so a focus loss that follows the hiding does not
    // prolong HidJustNow.
    if (isVisible()) m_sinceFocusHide.start();
    hide();
}

bool CSoundDlg::HidJustNow() const
{
    constexpr qint64 kMs = 300;
    return !isVisible() && m_sinceFocusHide.isValid() && m_sinceFocusHide.elapsed() < kMs;
}

void CSoundDlg::hideEvent(QHideEvent* event)
{
    SaveIfChanged();
    QWidget::hideEvent(event);
}

void CSoundDlg::SaveIfChanged()
{
    if (!m_bChanged) return;
    // A failed save keeps the mark, and the next hide tries again.
    if (SaveSoundSettings()) m_bChanged = false;
}
