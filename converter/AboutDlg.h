// The About box: the program icon, name and version, the rights line and an OK button.
#pragma once

#include <QDialog>

// In its own namespace: the player's About box has the same name, and test programs link both.
namespace converter {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace converter
