/*
 * Builds the settings dialog and moves its values between the widgets and the g_ globals. The
 * constructor creates and connects the widgets, then OnInitDialog fills them from the globals. The
 * two check-box handlers change their globals at once, while the folder and container wait in
 * their widgets until closeEvent copies them and calls SaveConfig. A change of play mode goes on
 * to Restart, which relies on that same close to save before a new process starts.
 */
#include "controls/SettingDlg.h"

#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/process.h"
#include "settings/CodePageString.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QBoxLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

// A check box with its text in a separate label, as the dialog shows them, on one row of `layout`.
void AddCheck(QWidget* dialog, QVBoxLayout* layout, QCheckBox*& box, QLabel*& label, const QString& text = QString())
{
    // The references are the dialog's own member pointers, filled here so that later code can
    // reach the box and its label.
    box = new QCheckBox(dialog);
    label = new QLabel(text, dialog);
    label->setBuddy(box);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(box);
    row->addWidget(label, 1);
    layout->addLayout(row);
}

void SkinDialogButton(CSkinButton* button)
{
    button->SetSkin(142, 5, 1, 1, 1, 1);
    button->SetFont(ShellPageFont());
    button->SetTextColor(0xBEBEBE);
    button->SetSelectedTextColor(true, 0xBEBEBE);
}

}  // namespace

CSettingDlg::CSettingDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("SettingDlg");
    setModal(true);

    // The dialog sizes itself to its texts, so that the longest language fits.
    auto* layout = new QVBoxLayout(this);
    // With this constraint the dialog follows its layout's size hint, so texts set later and rows
    // hidden in OnInitDialog still change its size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);

    m_labelPath = new QLabel(this);
    layout->addWidget(m_labelPath);
    m_editPath = new QLineEdit(this);
    m_editPath->setReadOnly(true);
    m_editPath->setMinimumWidth(300);
    m_labelPath->setBuddy(m_editPath);
    m_btnBrowse = new CSkinButton(QStringLiteral("..."), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then click
    // this one. keyPressEvent decides what Enter does.
    m_btnBrowse->setAutoDefault(false);
    m_btnBrowse->setFixedSize(38, 24);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_editPath, 1);
    pathRow->addWidget(m_btnBrowse);
    layout->addLayout(pathRow);

    m_groupFormat = new QGroupBox(this);
    m_comboFormat = new QComboBox(m_groupFormat);
    m_comboFormat->setMinimumWidth(120);
    auto* formatRow = new QHBoxLayout(m_groupFormat);
    formatRow->setContentsMargins(12, 8, 12, 8);
    formatRow->addWidget(m_comboFormat);
    formatRow->addStretch(1);
    layout->addWidget(m_groupFormat);

    AddCheck(this, layout, m_checkGps, m_labelGps);
    AddCheck(this, layout, m_checkPlayMode, m_labelPlayMode);
    AddCheck(this, layout, m_checkConvert, m_labelConvert);
    AddCheck(this, layout, m_checkVideoMode, m_labelVideoMode);
    AddCheck(this, layout, m_checkGsensor, m_labelGsensor, QStringLiteral("GSensor"));

    // Without a window manager there is no close box: the OK button closes as it would.
    m_btnOK = new CSkinButton(this);
    m_btnOK->setObjectName("OK");
    m_btnOK->setAutoDefault(false);
    m_btnOK->setMinimumSize(80, 26);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_btnOK);
    layout->addSpacing(4);
    layout->addLayout(buttonRow);

    connect(m_btnBrowse, &QPushButton::clicked, this, &CSettingDlg::OnBrowse);
    // clicked fires for the user's clicks but not for setChecked, so filling the boxes in
    // OnInitDialog runs no handler, and OnPlayMode can put its box back without asking again.
    connect(m_checkGps, &QCheckBox::clicked, this, &CSettingDlg::OnGpsOverlay);
    connect(m_checkPlayMode, &QCheckBox::clicked, this, &CSettingDlg::OnPlayMode);
    connect(m_btnOK, &QPushButton::clicked, this, &QWidget::close);

    // Must come last: it writes to nearly every widget created above.
    OnInitDialog();
}

void CSettingDlg::OnInitDialog()
{
    // The comparisons reduce any non-zero setting to 1 for the check boxes; the globals themselves
    // are left as they are.
    m_nGpsoverlay = g_nGpsoverlay != 0;
    m_nGsensor = g_nGsensor != 0;
    m_nConvertGPS = 0;  // offered unticked whatever the setting; the box stays hidden
    m_nVideoMode = g_nVideoMode != 0;
    m_nPlayMode = g_nPlayMode != 0;
    m_checkGps->setChecked(m_nGpsoverlay);
    m_checkGsensor->setChecked(m_nGsensor);
    m_checkConvert->setChecked(m_nConvertGPS);
    m_checkVideoMode->setChecked(m_nVideoMode);
    m_checkPlayMode->setChecked(m_nPlayMode);

    setWindowTitle(GetLangText("T_BackUpPath"));
    m_labelPath->setText(GetLangText("T_BackUpFolder"));
    m_btnOK->setText(GetLangText("BtOK"));
    m_groupFormat->setTitle(GetLangText("T_FORMAT"));
    m_labelGps->setText(GetLangText("T_SHOWGPSINFO"));
    m_labelConvert->setText(GetLangText("T_ConvertGPS"));
    m_labelVideoMode->setText(GetLangText("T_VideoMode"));
    m_labelPlayMode->setText(GetLangText("T_PlayMode"));

    m_comboFormat->addItem(QStringLiteral(".kvz"));
    m_comboFormat->addItem(QStringLiteral(".avi"));
    // Only 1 selects .avi. Any other value shows .kvz, and closeEvent then stores it as 0.
    m_comboFormat->setCurrentIndex(g_nFormat == 1 ? 1 : 0);

    SkinDialogButton(m_btnBrowse);
    SkinDialogButton(m_btnOK);

    m_editPath->setText(g_strBrowsePath);
    CCodePageString folder;
    folder.SetWide(g_strBrowsePath);
    // MakeFolder is tried only when the folder does not exist, and the warning appears only if
    // that fails too. The dialog opens either way. As this runs from the constructor, the warning
    // comes before the dialog is shown.
    if (!paths::FolderExists(folder.GetMultiByte()) && !paths::MakeFolder(folder.GetMultiByte()))
        dialogs::MessageBox(this, g_strBrowsePath + GetLangText("MenuCreateError"), GetLangText("MessageClueOn"),
                            dialogs::Icon::Warning);

    // These boxes hold their values but are not offered, and nothing in this class writes them
    // back to the globals.
    for (QWidget* w : std::initializer_list<QWidget*>{m_checkGsensor, m_labelGsensor, m_checkConvert, m_labelConvert,
                                                      m_checkVideoMode, m_labelVideoMode})
        w->hide();
}

void CSettingDlg::OnBrowse()
{
    // The button stays disabled while the folder dialog is open, so a second one cannot be started
    // from it. An empty answer keeps the old path; a chosen one reaches g_strBrowsePath only in
    // closeEvent.
    m_btnBrowse->setEnabled(false);
    const QString chosen = dialogs::FolderName(this, GetLangText("BtSelelctFolder"), m_editPath->text());
    if (!chosen.isEmpty()) m_editPath->setText(chosen);
    m_btnBrowse->setEnabled(true);
}

void CSettingDlg::OnGpsOverlay()
{
    // Flips the global instead of reading the box. The two stay in step because the box was set
    // from this global and each click flips both. The new value applies in memory at once, before
    // any save.
    g_nGpsoverlay = g_nGpsoverlay ? 0 : 1;
}

void CSettingDlg::OnPlayMode()
{
    // If the box was unticked, the click has ticked it, so before is false and any answer but Yes
    // unticks it again.
    const bool before = !m_checkPlayMode->isChecked();  // the click has already flipped the box
    if (dialogs::MessageBox(this, GetLangText("messagerestarttoddd"), QString(), dialogs::Icon::None,
                            dialogs::Buttons::YesNo) != dialogs::AnswerYes) {
        m_checkPlayMode->setChecked(before);
        return;
    }
    // Mode and channel count change together: mode 0 goes with 4 channels, mode 1 with 8. Both
    // must be set before Restart, whose close() saves the configuration.
    if (g_nPlayMode != 0) {
        g_nPlayMode = 0;
        g_nMaxChnNum = 4;
    } else {
        g_nPlayMode = 1;
        g_nMaxChnNum = 8;
    }
    Restart();
}

// Close the main window (all playback stops), close this dialog (which saves), then start a new
// copy of the program while this one finishes its shutdown.
void CSettingDlg::Restart()
{
    // Without a parent there is no owner to close, and only this dialog closes. The new process is
    // started last, after closeEvent has run SaveConfig, so the changed mode is already stored
    // when it comes up.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner != this) owner->close();
    close();
    process::StartDetached(process::OwnExecutable());
}

void CSettingDlg::closeEvent(QCloseEvent* event)
{
    g_strBrowsePath = m_editPath->text();
    if (m_comboFormat->currentText() == QLatin1String(".kvz")) g_nFormat = 0;
    else if (m_comboFormat->currentText() == QLatin1String(".avi")) g_nFormat = 1;
    // Saves after the folder and format globals are updated, so the stored configuration includes
    // both. This is the dialog's one call to SaveConfig.
    SaveConfig();
    QDialog::closeEvent(event);
}

// accept(), and the reject() that QDialog calls for Escape, hide the dialog without sending a
// close event, so closeEvent does not run and the edited folder and container are dropped. A GPS
// overlay change already made by OnGpsOverlay stays in its global.
void CSettingDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter on the focused OK button is a click on it, which stores and saves; elsewhere Enter leaves
        // the dialog without taking over the folder and the container.
        if (m_btnOK->hasFocus()) m_btnOK->click();
        else accept();
        return;
    }
    QDialog::keyPressEvent(event);  // Escape rejects
}
