/*
 * Keeps three things in step for each slider: its position, its value label and a level in the
 * shared equalizer globals. The constructor resets those globals, builds and connects the widgets,
 * then loads the saved settings into them; the destructor saves. A slider moved by the user passes
 * through OnVScroll, which stores the level and refreshes the running equalizers. m_bLoading marks
 * moves made by the code itself, so that filling the sliders does not do that work.
 */
#include "pages/EqualizerDlg.h"

#include "recorder/engine_settings.h"
#include "recorder/equalizer.h"
#include "settings/LangText.h"
#include "controls/SoundSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

namespace {

const char* const kBandNames[10] = {"31.25HZ", "62.5HZ", "125HZ", "250HZ", "500HZ",
                                    "1KHZ",    "2KHZ",   "4KHZ",  "8KHZ",  "16KHZ"};

// Slider 0 maps to the pre-amplifier and slider k to band entry k - 1, so slider 10 is
// g_adEqBandLevel[9]. The result refers to the shared atomic itself: assigning to it changes the
// level.
std::atomic<double>& LevelOf(int k) { return k == 0 ? g_dEqGamp : g_adEqBandLevel[k - 1]; }

}  // namespace

CEqualizerDlg::CEqualizerDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("EqualizerDlg");
    setModal(true);
    setStyleSheet("QDialog#EqualizerDlg { background-color: #444547; } QLabel, QCheckBox { color: #c4c4c4; }");
    // Opening starts from the defaults; the file then gives what was saved.
    g_nEqTurnOn = 0;
    g_dEqGamp = 12.0;
    for (auto& level : g_adEqBandLevel) level = 0.0;

    auto* grid = new QGridLayout(this);
    m_checkOn = new QCheckBox(this);
    grid->addWidget(m_checkOn, 0, 0, 1, kSliderCount + 1);
    for (int k = 0; k < kSliderCount; ++k) {
        const int column = k == 0 ? 0 : k + 1;  // a gap between the pre-amplifier and the bands
        m_values[k] = new QLabel(this);
        m_values[k]->setAlignment(Qt::AlignCenter);
        // Wide enough for the longest value text, so the columns do not shift while a slider
        // moves.
        m_values[k]->setMinimumWidth(fontMetrics().horizontalAdvance("-20.0db") + 4);
        m_sliders[k] = new QSlider(Qt::Vertical, this);
        m_sliders[k]->setRange(0, 400);
        m_sliders[k]->setPageStep(1);
        m_sliders[k]->setSingleStep(1);
        m_sliders[k]->setInvertedAppearance(true);  // position 0 at the top: +20 dB
        m_sliders[k]->setInvertedControls(true);
        m_sliders[k]->setMinimumHeight(140);
        auto* name = new QLabel(k == 0 ? GetLangText("T_PreAmplifier") : QString(kBandNames[k - 1]), this);
        name->setAlignment(Qt::AlignCenter);
        grid->addWidget(m_values[k], 1, column, Qt::AlignHCenter);
        grid->addWidget(m_sliders[k], 2, column, Qt::AlignHCenter);
        grid->addWidget(name, 3, column, Qt::AlignHCenter);
        connect(m_sliders[k], &QSlider::valueChanged, this, [this, k](int p) { OnVScroll(k, p); });
    }
    grid->setColumnMinimumWidth(1, 12);
    // clicked comes from the user and not from setChecked, so loading the settings does not run
    // OnUnseal.
    connect(m_checkOn, &QCheckBox::clicked, this, &CEqualizerDlg::OnUnseal);

    setWindowTitle(GetLangText("T_Adjustment"));
    m_checkOn->setText(GetLangText("T_Open"));
    m_bLoading = true;
    // The positions of the defaults above: at 0.1 dB a step down from +20 dB, 80 is 12.0 dB and
    // 200 is 0 dB. The signals are already connected, hence the guard around these moves.
    m_sliders[0]->setValue(80);
    for (int k = 1; k < kSliderCount; ++k) m_sliders[k]->setValue(200);
    m_bLoading = false;
    LoadSettingsToDialog();
}

CEqualizerDlg::~CEqualizerDlg()
{
    // The file keeps where each slider stood, not a position worked back from its level.
    std::array<int, kEqSliderCount> positions{};
    // The sliders still exist here: child widgets are deleted by the base destructor, after this
    // body.
    for (int k = 0; k < kSliderCount; ++k) positions[size_t(k)] = m_sliders[k]->value();
    SaveEqualizerSettings(&positions);
}

void CEqualizerDlg::LoadSettingsToDialog()
{
    LoadEqualizerSettings();
    m_bLoading = true;
    m_checkOn->setChecked(g_nEqTurnOn.load() != 0);
    for (int k = 0; k < kSliderCount; ++k) {
        const double level = LevelOf(k).load();
        m_sliders[k]->setValue(EqSliderPositionOfLevel(level));
        // The label gets the loaded level itself, not one worked back from the whole-number slider
        // position.
        UpdateSliderLabel(k, level);
    }
    m_bLoading = false;
    EnableSliders();
}

void CEqualizerDlg::OnUnseal()
{
    g_nEqTurnOn = m_checkOn->isChecked() ? 1 : 0;
    EnableSliders();
}

void CEqualizerDlg::EnableSliders()
{
    // Follows the global and not the box, so g_nEqTurnOn must be set before this is called.
    for (QSlider* slider : m_sliders) slider->setEnabled(g_nEqTurnOn.load() != 0);
}

void CEqualizerDlg::OnVScroll(int k, int position)
{
    if (m_bLoading || k < 0 || k >= kSliderCount) return;
    const double level = EqLevelOfSliderPosition(position);
    // Stores the level first: the refresh takes no arguments, so the new value must already be in
    // the shared state.
    UpdateSliderLabel(k, level);
    RefreshRunningEqualizers();  // every playing window hears it at once
}

void CEqualizerDlg::UpdateSliderLabel(int k, double level)
{
    LevelOf(k) = level;
    m_values[k]->setText(QString::asprintf("%.1f%s", level, "db"));
}
