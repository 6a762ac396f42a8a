// The picture-folder dialog: the folder in an edit, a "..." button that browses for another, and the
// close box that stores the edit as the picture folder and saves the settings.
#pragma once

#include <QDialog>

class CSkinButton;
class QLineEdit;

class CSetPicPathDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSetPicPathDlg(QWidget* parent = nullptr);

    void OnBrowseFolder();
    QLineEdit* PathEdit() const { return m_edit; }
    CSkinButton* BrowseButton() const { return m_browse; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
    CSkinButton* m_browse = nullptr;
};
