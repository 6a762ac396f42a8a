// The event page (page slot 4): reads the recorder's event file, pairs the begin and end of each event
// into list rows and asks for the recordings around the listed events to be played by time.
#pragma once

#include "recorder/event_file.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class CRecorderList;
class CSkinButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

class CEventDlg : public QWidget {
    Q_OBJECT
public:
    explicit CEventDlg(QWidget* parent = nullptr);

    void LayoutControls();
    void OnSearch();
    void OnPlay();
    void OnDblclkList();
    // Deletes every row of the list (a record search begins); the event vectors stay.
    void DeleteAllListRows();

    // The seconds before and after of the two edits, when both are whole numbers within 0..65535.
    // Otherwise the range message is shown and nothing is returned.
    bool TakeSeconds(int* before, int* after);

    CRecorderList* List() const { return m_list; }
    QComboBox* TypeCombo() const { return m_typeCombo; }
    QDateTimeEdit* StartPicker() const { return m_startPicker; }
    QDateTimeEdit* EndPicker() const { return m_endPicker; }
    QLineEdit* BeforeEdit() const { return m_beforeEdit; }
    QLineEdit* AfterEdit() const { return m_afterEdit; }
    CSkinButton* SearchButton() const { return m_search; }
    CSkinButton* PlayButton() const { return m_play; }

signals:
    // A search starts: playback stops and the record lists of the other pages empty.
    void SearchStarting();
    // Play the recordings around the listed events: their begin and end times (latest first, as listed
    // before any sort), from event `row` on (-1: all), each widened by the seconds before and after.
    void PlayEventsByTime(const std::vector<uint32_t>& begins, const std::vector<uint32_t>& ends, int row,
                          int secondsBefore, int secondsAfter);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnInitDialog();
    void FillTypeCombo(const EventNameTable* names);
    void Prompt(const char* key);
    void RequestPlay(int row, int before, int after);

    QLabel* m_startLabel = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QLabel* m_endLabel = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    QLabel* m_typeLabel = nullptr;
    QComboBox* m_typeCombo = nullptr;
    CSkinButton* m_search = nullptr;
    CSkinButton* m_play = nullptr;
    CRecorderList* m_list = nullptr;
    QLabel* m_beforeLabel = nullptr;
    QLineEdit* m_beforeEdit = nullptr;
    QLabel* m_afterLabel = nullptr;
    QLineEdit* m_afterEdit = nullptr;
    QLabel* m_beforeUnit = nullptr;
    QLabel* m_afterUnit = nullptr;
    std::map<int, QString> m_names;  // combo index -> event name
};
