#include "pages/SetPicPathDlg.h"

#include "pages/RecorderPageControls.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "settings/CodePageString.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"

#include <QCloseEvent>
#include <QLineEdit>

CSetPicPathDlg::CSetPicPathDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("SetPicPathDlg");
    setWindowTitle(GetLangText("BtSetPicPath"));
    setFixedSize(420, 60);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("PicPath");
    m_edit->setGeometry(12, 17, 340, 25);
    m_browse = MakePageButton(this, QStringLiteral("..."), QRect(360, 16, 48, 27), "PicPathBrowse");
    m_browse->setAutoDefault(false);
    m_edit->setText(g_strBrowsePicPath);

    // The folder must exist: it is made one level deep, and a failure is said but changes nothing.
    const std::string folder = ToCodePage(g_strBrowsePicPath);
    if (!paths::FolderExists(folder) && !paths::MakeFolder(folder))
        dialogs::MessageBox(this, g_strBrowsePicPath + GetLangText("MenuCreateError"), GetLangText("MessageClueOn"),
                            dialogs::Icon::Warning);
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
}

void CSetPicPathDlg::OnBrowseFolder()
{
    m_browse->setEnabled(false);
    const QString chosen = dialogs::FolderName(this, GetLangText("BtSelelctFolder"), m_edit->text());
    if (!chosen.isEmpty()) m_edit->setText(chosen);
    m_browse->setEnabled(true);
}

void CSetPicPathDlg::closeEvent(QCloseEvent* event)
{
    // Only the close box stores the folder; Enter and Escape leave without it.
    g_strBrowsePicPath = m_edit->text();
    SaveConfig();
    QDialog::closeEvent(event);
}
