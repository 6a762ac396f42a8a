// Work that a page cannot do on its own thread without freezing the window (a search of a stranger's
// medium, the scan of a large folder, a recorder's log of any size): it runs on a worker thread; after a
// moment without a sign, a modal dialog shows a bar that follows the work's progress and a Cancel button
// that asks the work to stop. The call returns when the work has ended.
#pragma once

#include "platform/work_progress.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

class CGradientProgressCtrl;
class CSkinButton;
class QTimer;

class CWorkProgressDlg : public QDialog {
    Q_OBJECT
public:
    // How long the work runs before the dialog shows.
    static constexpr int kQuietMs = 300;

    // Runs `work` on a worker thread and waits for its end, showing the dialog (titled `title`) when it
    // lasts longer than kQuietMs. `work` moves `progress` and looks at its cancel flag between two small
    // steps. True when the work ran to its end, false when the user cancelled it.
    static bool Run(QWidget* owner, const QString& title, WorkProgress& progress, const std::function<void()>& work);

    CSkinButton* CancelButton() const { return m_cancel; }
    CGradientProgressCtrl* Bar() const { return m_bar; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    CWorkProgressDlg(QWidget* owner, const QString& title, WorkProgress& progress,
                     std::shared_ptr<std::atomic<bool>> finished);
    void OnTick();
    void OnCancel();

    WorkProgress& m_progress;
    std::shared_ptr<std::atomic<bool>> m_finished;
    CGradientProgressCtrl* m_bar = nullptr;
    CSkinButton* m_cancel = nullptr;
    QTimer* m_timer = nullptr;
};
