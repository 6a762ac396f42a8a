// The picture page (page slot 5): finds the picture cards on the mounted media, lists the pictures of
// the cards whose time span meets the chosen range, and exports the selected picture or all of them
// into the picture folder.
#pragma once

#include "recorder/picture_card.h"

#include <QString>
#include <QWidget>

#include <vector>

class CRecorderList;
class CSkinButton;
class CStretchBitmapButton;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

class CPictureDlg : public QWidget {
    Q_OBJECT
public:
    explicit CPictureDlg(QWidget* parent = nullptr);

    void OnSearch();
    void OnSetPath();
    void OnExportSingle();
    void OnExportAll();
    void LayoutButtons();

    // The folder the exports write into: the picture folder, or PictureFile in the program folder
    // when none is set (made when missing). Empty when it cannot be made.
    static QString ExportFolder();
    // The message after an export: done, or done with the numbers exported and failed.
    static QString ExportReport(int exported, int failed);

    const std::vector<PictureEntry>& Entries() const { return m_entries; }
    CRecorderList* List() const { return m_list; }
    QDateTimeEdit* StartPicker() const { return m_startPicker; }
    QDateTimeEdit* EndPicker() const { return m_endPicker; }
    CSkinButton* SearchButton() const { return m_search; }
    CSkinButton* SetPathButton() const { return m_setPath; }
    CSkinButton* SingleButton() const { return m_single; }
    CSkinButton* AllButton() const { return m_all; }

private:
    void OnInitDialog();
    void FillPictureList();

    std::vector<PictureEntry> m_entries;
    QLabel* m_startLabel = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QLabel* m_endLabel = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    CSkinButton* m_search = nullptr;
    CRecorderList* m_list = nullptr;
    QLabel* m_traineeLabel = nullptr;
    QLineEdit* m_traineeEdit = nullptr;
    QLabel* m_driverLabel = nullptr;
    QLineEdit* m_driverEdit = nullptr;
    CStretchBitmapButton* m_group = nullptr;
    CSkinButton* m_setPath = nullptr;
    CSkinButton* m_single = nullptr;
    CSkinButton* m_all = nullptr;
};
