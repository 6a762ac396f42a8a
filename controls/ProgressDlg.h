// The modal progress dialog of the long operations: a gradient bar that follows the operation's counter
// every 100 ms and a Cancel button. Closing it before the end (title-bar close, Cancel, Alt+F4, Escape)
// asks whether to cancel, holding the worker still while the question is open. When the worker finishes
// the dialog closes (taking away a question still open) and says how the operation ended: done, done in
// part, failed (what and why), or nothing after a cancel.
#pragma once

#include "exports/progress_protocol.h"

#include <QDialog>

#include <memory>

class CGradientProgressCtrl;
class CSkinButton;
class WindowTimers;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { IDC_PROGRESS = 1057, IDC_CANCEL = 1063, kProgressTimer = 1, kTickMs = 100, kCancelWaitMs = 5000 };

    explicit CProgressDlg(std::shared_ptr<ProgressOperation> operation, QWidget* parent = nullptr);
    ~CProgressDlg() override;

    // 1 backup, 2 cut, 3 disk clearing: sets the title (and in mode 3 hides Cancel); other values change
    // nothing.
    void SetMode(int mode);
    // The counter value that means done (the operation's total).
    void SetTotal(int64_t total);

    int GetMode() const { return m_nMode; }
    int64_t GetTotal() const { return m_nTotal; }
    QString GetTitle() const { return m_strTitle; }
    CGradientProgressCtrl* Bar() const { return m_progress; }
    CSkinButton* CancelButton() const { return m_btnCancel; }
    const std::shared_ptr<ProgressOperation>& Operation() const { return m_operation; }

    void OnTimer(int id);
    void OnCancel();  // close request: the Cancel button, the title-bar close, Alt+F4, Escape

    // Runs one operation the way every export does: starts `work` on its worker thread (with the waiter
    // of `waiter`), then shows this dialog modally until the operation has ended or been cancelled.
    // False, with nothing started, when another operation's worker still runs: the caller says so.
    static bool RunOperation(QWidget* owner, const std::shared_ptr<ProgressOperation>& operation,
                             ExportWorkers::Work work, WaiterKind waiter = WaiterKind::Standard);

    // The message that reports a finished operation: its text and whether it is an error. Empty after
    // a cancel, and after an abort for lack of space the free-space message.
    struct Report {
        QString text;
        bool error = false;
    };
    static Report OutcomeReport(const ExportOutcome& outcome, int mode);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void OnInitDialog();
    // False for the clearing and the picture export, which run to their end.
    bool Cancellable() const;
    bool AskCancel();
    void CloseAndReport();

    std::shared_ptr<ProgressOperation> m_operation;
    CGradientProgressCtrl* m_progress = nullptr;
    CSkinButton* m_btnCancel = nullptr;
    WindowTimers* m_timers = nullptr;
    int64_t m_nTotal = 0;
    QString m_strTitle;
    int m_nMode = ProgressOperation::ModeBackup;
    bool m_bInitialised = false;
    bool m_bClosing = false;
    bool m_bAsking = false;  // the cancel question is on screen
};
