// The log page (page slot 2): loads the recorder's log.bin, lists its records of one type in a time
// range, newest first, in the user's language, and exports the list to a UTF-16 text file.
#pragma once

#include "pages/RecorderFilePage.h"

#include <QString>
#include <QStringList>

#include <vector>

class QLineEdit;

class CLogDlg : public CRecorderFilePage {
    Q_OBJECT
public:
    explicit CLogDlg(QWidget* parent = nullptr);

    void LayoutControls() override;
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

    QLineEdit* PathEdit() const { return m_pathEdit; }
    CSkinButton* ExportButton() const { return m_export; }
    CSkinButton* BrowseButton() const { return m_browse; }

private:
    void OnInitDialog();

    CSkinButton* m_export = nullptr;
    CSkinButton* m_browse = nullptr;
    QLineEdit* m_pathEdit = nullptr;
};
