// The event page (page slot 4): reads the recorder's event file, pairs the begin and end of each event
// into list rows and asks for the recordings around the listed events to be played by time.
#pragma once

#include "pages/RecorderFilePage.h"
#include "recorder/event_file.h"
#include "recorder/event_pairing.h"

#include <cstdint>
#include <map>
#include <vector>

class QLineEdit;

class CEventDlg : public CRecorderFilePage {
    Q_OBJECT
public:
    explicit CEventDlg(QWidget* parent = nullptr);

    void LayoutControls() override;
    void OnSearch();
    void OnPlay();
    void OnDblclkList();
    // Deletes every row of the list (a record search begins); the listed events stay.
    void DeleteAllListRows();

    // The seconds before and after of the two edits, when both are whole numbers within 0..65535.
    // Otherwise the range message is shown and nothing is returned.
    bool TakeSeconds(int* before, int* after);

    QLineEdit* BeforeEdit() const { return m_beforeEdit; }
    QLineEdit* AfterEdit() const { return m_afterEdit; }
    CSkinButton* PlayButton() const { return m_play; }

signals:
    // A search starts: playback stops and the record lists of the other pages empty.
    void SearchStarting();
    // Play the recordings around the listed events: their begin and end times (latest first, as listed
    // before any sort), from event `row` on (-1: all), each widened by the seconds before and after.
    void PlayEventsByTime(const std::vector<uint32_t>& begins, const std::vector<uint32_t>& ends, int row,
                          int secondsBefore, int secondsAfter);

private:
    void OnInitDialog();
    void FillTypeCombo(const EventNameTable* names);
    void RequestPlay(int row, int before, int after);

    CSkinButton* m_play = nullptr;
    QLabel* m_beforeLabel = nullptr;
    QLineEdit* m_beforeEdit = nullptr;
    QLabel* m_afterLabel = nullptr;
    QLineEdit* m_afterEdit = nullptr;
    QLabel* m_beforeUnit = nullptr;
    QLabel* m_afterUnit = nullptr;
    std::map<int, QString> m_names;  // combo index -> event name
    std::vector<ListedEvent> m_events;  // the events of the last search, row r of the list being event r
};
