/*
 * Builds the whole About box in its constructor: the icon at the left over both rows, the two text
 * lines in the middle, OK at the right. OK closes it through QDialog::accept.
 */
#include "converter/AboutDlg.h"

#include "converter/ProgramIcon.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace converter {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf16(u"关于 Kalvo Exporter"));
    auto* icon = new QLabel(this);
    icon->setPixmap(MakeProgramIcon().pixmap(32, 32));
    auto* name = new QLabel(QString::fromUtf16(u"Kalvo Exporter 1.0 版"), this);
    auto* rights = new QLabel(QStringLiteral("Copyright (C) 2026"), this);
    auto* ok = new QPushButton(QString::fromUtf16(u"确定"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(name, 0, 1);
    grid->addWidget(rights, 1, 1);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    // Comes after the grid is filled, because the size hint is worked out from the widgets placed
    // in it.
    setFixedSize(sizeHint());
}

}  // namespace converter
