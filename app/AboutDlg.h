// The About box: title, two lines of text, the program icon and OK.
#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;

// The program's icon (kalvoplayer.ico beside the program, else the skin's bitmap 132), for the main
// window and the About box.
QIcon ProgramIcon();

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* m_icon = nullptr;      // control 1202
    QLabel* m_about1 = nullptr;    // control 1130
    QLabel* m_copyright = nullptr; // control 1047
};
