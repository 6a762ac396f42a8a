// The settings dialog: backup folder and container, GPS overlay, and the switch between the four-
// and the eight-window player, which saves and restarts the program.
#pragma once

#include <QDialog>

class CSkinButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class CSettingDlg : public QDialog {
    Q_OBJECT
public:
    // `parent` is the record-search page; its top-level window is the owner that a restart closes.
    explicit CSettingDlg(QWidget* parent = nullptr);

    void OnBrowse();
    void OnGpsOverlay();
    void OnPlayMode();

    // Check-box values exchanged with the boxes at initialisation.
    int m_nGpsoverlay = 0;
    int m_nGsensor = 0;
    int m_nConvertGPS = 0;
    int m_nVideoMode = 0;
    int m_nPlayMode = 0;

    QLabel* m_labelPath = nullptr;         // names the folder field
    QLineEdit* m_editPath = nullptr;       // 1061
    CSkinButton* m_btnBrowse = nullptr;    // 1062
    QGroupBox* m_groupFormat = nullptr;    // 1077
    QComboBox* m_comboFormat = nullptr;    // 1076
    QCheckBox* m_checkGps = nullptr;       // 1109
    QLabel* m_labelGps = nullptr;          // 1110
    QCheckBox* m_checkPlayMode = nullptr;  // 1122
    QLabel* m_labelPlayMode = nullptr;     // 1123
    QCheckBox* m_checkConvert = nullptr;   // 1112
    QLabel* m_labelConvert = nullptr;      // 1111
    QCheckBox* m_checkVideoMode = nullptr; // 1113
    QLabel* m_labelVideoMode = nullptr;    // 1114
    QCheckBox* m_checkGsensor = nullptr;   // 1152
    QLabel* m_labelGsensor = nullptr;      // 1153
    CSkinButton* m_btnOK = nullptr;        // does what the close box does

protected:
    // The close box (and the OK button, also by Enter while it has the focus) stores the folder and the
    // container and saves; Enter elsewhere and Escape do not.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void Restart();
};
