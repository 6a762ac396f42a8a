// The log page (page slot 2): loads the recorder's log.bin, lists its records of one type in a time
// range, newest first, in the user's language, and exports the list to a UTF-16 text file.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class CRecorderList;
class CSkinButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

class CLogDlg : public QWidget {
    Q_OBJECT
public:
    explicit CLogDlg(QWidget* parent = nullptr);

    void LayoutControls();
    void OnSearchLog();
    void OnBrowse();
    void OnExportLog();

    // The type byte of a log filter for a combo entry (no selection counts as entry 0).
    static uint8_t FilterTypeOfEntry(int entry);
    // One line of the export: each cell padded with spaces to its width (4, 20, 20, 20), then a tab.
    static QString ExportLine(const QStringList& cells);
    // Writes the export file: byte-order mark, header line, a line of '=', one line per row, all
    // UTF-16LE. False, with no file left behind, when it could not be written completely.
    static bool WriteExportFile(const QString& path, const QStringList& headers, const std::vector<QStringList>& rows);

    CRecorderList* List() const { return m_list; }
    QComboBox* TypeCombo() const { return m_typeCombo; }
    QDateTimeEdit* StartPicker() const { return m_startPicker; }
    QDateTimeEdit* EndPicker() const { return m_endPicker; }
    QLineEdit* PathEdit() const { return m_pathEdit; }
    CSkinButton* SearchButton() const { return m_search; }
    CSkinButton* ExportButton() const { return m_export; }
    CSkinButton* BrowseButton() const { return m_browse; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnInitDialog();
    void Prompt(const char* key, const char* captionKey = "MessagePrompt");

    QLabel* m_typeLabel = nullptr;
    QComboBox* m_typeCombo = nullptr;
    QLabel* m_startLabel = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QLabel* m_endLabel = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    CSkinButton* m_search = nullptr;
    CRecorderList* m_list = nullptr;
    CSkinButton* m_export = nullptr;
    CSkinButton* m_browse = nullptr;
    QLineEdit* m_pathEdit = nullptr;
};
