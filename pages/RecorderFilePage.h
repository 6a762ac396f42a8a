// What the log and event pages have in common: a page over one of the recorder's own files with a start
// and an end picker, a type combo, a search button and the result list, laid out anew at every resize.
#pragma once

#include <QWidget>

class CRecorderList;
class CSkinButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;

class CRecorderFilePage : public QWidget {
    Q_OBJECT
public:
    virtual void LayoutControls() = 0;

    CRecorderList* List() const { return m_list; }
    QComboBox* TypeCombo() const { return m_typeCombo; }
    QDateTimeEdit* StartPicker() const { return m_startPicker; }
    QDateTimeEdit* EndPicker() const { return m_endPicker; }
    CSkinButton* SearchButton() const { return m_search; }

protected:
    CRecorderFilePage(QWidget* parent, const char* objectName);

    void resizeEvent(QResizeEvent* event) override;
    // A message box with the text of `key` under the caption of `captionKey`.
    void Prompt(const char* key, const char* captionKey = "MessagePrompt");

    QLabel* m_startLabel = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QLabel* m_endLabel = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    QLabel* m_typeLabel = nullptr;
    QComboBox* m_typeCombo = nullptr;
    CSkinButton* m_search = nullptr;
    CRecorderList* m_list = nullptr;
};
