/*
 * Builds the About box entirely in its constructor; the caller then runs it with exec() until OK
 * or closing the box ends it.
 */
#include "app/AboutDlg.h"

#include "platform/paths.h"
#include "platform/qt/skin.h"
#include "settings/LangText.h"
#include "controls/SkinBitmaps.h"
#include "controls/SkinButton.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>

QIcon ProgramIcon()
{
    QString path = QString::fromStdString(paths::Join(paths::ProgramFolder(), "kalvoplayer.ico"));
    const QIcon icon = skin::LoadIconFile(path);
    if (!icon.isNull()) return icon;
    return QIcon(QPixmap::fromImage(LoadSkinBitmap(132)));
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(GetLangText("T_Title"));
    m_icon = new QLabel(this);
    m_icon->setPixmap(ProgramIcon().pixmap(32, 32));
    m_about1 = new QLabel(GetLangText("Static_About1"), this);
    m_copyright = new QLabel(GetLangText("BtCopyRight"), this);
    // Without this, QLabel guesses the format, and a language text that looks like HTML would show
    // as rich text.
    for (QLabel* l : {m_about1, m_copyright}) l->setTextFormat(Qt::PlainText);
    auto* ok = new CSkinButton(GetLangText("BtOK"), this);
    ok->setFixedSize(75, 23);
    // Comes after setFixedSize because the state images follow the button's size; a later resize
    // needs SetSkin again.
    ok->SetSkin(142, 5, 1, 1, 1, 1);
    ok->SetFont(ShellPageFont());
    ok->SetTextColor(0xBEBEBE);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* grid = new QGridLayout(this);
    // Spans rows 0 and 1, so the icon stands beside both text lines.
    grid->addWidget(m_icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(m_about1, 0, 1);
    grid->addWidget(m_copyright, 1, 1);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
}
