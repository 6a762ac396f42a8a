#include "controls/WorkProgressDlg.h"

#include "controls/GradientProgressCtrl.h"
#include "controls/SkinButton.h"
#include "controls/SkinFont.h"
#include "settings/LangText.h"

#include <QCloseEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

bool CWorkProgressDlg::Run(QWidget* owner, const QString& title, WorkProgress& progress, const std::function<void()>& work)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::condition_variable ended;
    std::thread worker([&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        *finished = true;
        ended.notify_all();
    });
    {
        // Most work ends within the moment: the window never sees a dialog come and go.
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait_for(lock, std::chrono::milliseconds(kQuietMs), [&] { return finished->load(); });
    }
    if (!finished->load()) {
        CWorkProgressDlg dlg(owner, title, progress, finished);
        dlg.exec();
    }
    worker.join();
    return !progress.Cancelled();
}

CWorkProgressDlg::CWorkProgressDlg(QWidget* owner, const QString& title, WorkProgress& progress,
                                   std::shared_ptr<std::atomic<bool>> finished)
    : QDialog(owner), m_progress(progress), m_finished(std::move(finished))
{
    setModal(true);
    setObjectName("WorkProgressDlg");
    setWindowTitle(title);
    setFixedSize(338, 80);
    m_bar = new CGradientProgressCtrl(this);
    m_bar->setObjectName("WorkProgressBar");
    m_bar->setGeometry(10, 11, 318, 23);
    m_bar->m_clrStart = 0xFBB67D;
    m_bar->m_clrEnd = 0x9A4805;
    m_bar->m_clrBkGround = 0x7C7877;
    m_bar->m_bShowPercent = true;
    m_bar->SetRange(0, 1);
    m_cancel = new CSkinButton(GetLangText("BtCencel"), this);
    m_cancel->setObjectName("WorkProgressCancel");
    m_cancel->setAutoDefault(false);
    m_cancel->setGeometry(119, 42, 100, 26);
    m_cancel->SetSkin(142, 5, 1, 1, 1, 1);
    m_cancel->SetFont(ShellPageFont());
    m_cancel->SetTextColor(0xBEBEBE);
    m_cancel->SetSelectedTextColor(true, 0xBEBEBE);
    connect(m_cancel, &QPushButton::clicked, this, &CWorkProgressDlg::OnCancel);
    // The first tick comes from the dialog's own event loop: work that ended while the dialog was being
    // made is seen there, when closing ends that loop (a close before it runs would end nothing).
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CWorkProgressDlg::OnTick);
    m_timer->start(50);
    QTimer::singleShot(0, this, &CWorkProgressDlg::OnTick);
}

void CWorkProgressDlg::OnTick()
{
    if (m_finished->load()) {
        done(m_progress.Cancelled() ? QDialog::Rejected : QDialog::Accepted);
        return;
    }
    const int64_t total = std::max<int64_t>(m_progress.total.load(), 1);
    m_bar->SetRange(0, total);
    m_bar->SetPos(std::clamp<int64_t>(m_progress.done.load(), 0, total));
}

void CWorkProgressDlg::OnCancel()
{
    // The work stops at its next step; the dialog closes when it has ended.
    m_progress.cancel = true;
    m_cancel->setEnabled(false);
}

void CWorkProgressDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

void CWorkProgressDlg::reject() { OnCancel(); }
