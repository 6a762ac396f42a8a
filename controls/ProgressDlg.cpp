#include "controls/ProgressDlg.h"

#include "platform/qt/dialogs.h"
#include "platform/qt/timers.h"
#include "settings/CodePageString.h"
#include "controls/GradientProgressCtrl.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <algorithm>

namespace {

QString CauseText(ExportFailure cause)
{
    const char* key = FailureCauseKey(cause);
    return *key ? GetLangText(key) : QString();
}

}  // namespace

CProgressDlg::CProgressDlg(std::shared_ptr<ProgressOperation> operation, QWidget* parent)
    : QDialog(parent), m_operation(std::move(operation))
{
    setModal(true);
    setObjectName("ProgressDlg");
    m_strTitle = GetLangText("T_ProgressTitle");
    // 225 x 48 dialog units; the bar at 7, 7 (211 x 14), Cancel at 86, 25 (50 x 14).
    setFixedSize(338, 80);
    m_progress = new CGradientProgressCtrl(this);
    m_progress->setObjectName("ProgressBar");
    m_progress->setGeometry(10, 11, 318, 23);
    m_btnCancel = new CSkinButton(this);
    m_btnCancel->setObjectName("ProgressCancel");
    m_btnCancel->setAutoDefault(false);
    m_btnCancel->setGeometry(119, 42, 100, 26);
    connect(m_btnCancel, &QPushButton::clicked, this, &CProgressDlg::OnCancel);
    if (m_operation) {
        SetMode(m_operation->GetMode());
        m_nTotal = m_operation->GetTotal();
    }
}

CProgressDlg::~CProgressDlg()
{
    if (m_timers) m_timers->KillTimer(kProgressTimer);
}

void CProgressDlg::SetMode(int mode)
{
    const char* key = mode == ProgressOperation::ModeBackup ? "T_ProgressTitle"
                    : mode == ProgressOperation::ModeCut    ? "T_CutProgressTitle"
                    : mode == ProgressOperation::ModeClearing ? "T_FormatProgressTitle"
                    : mode == ProgressOperation::ModePictures ? "BtAllPic"
                                                              : nullptr;
    if (!key) return;
    m_strTitle = GetLangText(key);
    m_nMode = mode;
    if (m_bInitialised) setWindowTitle(m_strTitle);
    // The clearing and the picture export cannot be cancelled from here: no Cancel button, no close
    // button. Window flags change only before the dialog is shown (changing them later hides the window).
    const bool clearing = mode == ProgressOperation::ModeClearing || mode == ProgressOperation::ModePictures;
    m_btnCancel->setVisible(!clearing);
    if (clearing && !isVisible()) setWindowFlag(Qt::WindowCloseButtonHint, false);
}

void CProgressDlg::SetTotal(int64_t total)
{
    m_nTotal = total;
    if (m_operation) m_operation->SetTotal(total);
    if (m_bInitialised) m_progress->SetRange(0, total);
}

void CProgressDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised) OnInitDialog();
    QDialog::showEvent(event);
}

void CProgressDlg::OnInitDialog()
{
    m_bInitialised = true;
    m_btnCancel->setText(GetLangText("BtCencel"));
    m_progress->m_clrStart = 0xFBB67D;
    m_progress->m_clrEnd = 0x9A4805;
    m_progress->m_clrBkGround = 0x7C7877;
    m_progress->m_bShowPercent = true;
    m_progress->SetRange(0, m_nTotal);
    m_btnCancel->SetSkin(142, 5, 1, 1, 1, 1);
    FontDescription font = ShellPageFont();
    m_btnCancel->SetFont(font);
    m_btnCancel->SetTextColor(0xBEBEBE);
    m_btnCancel->SetSelectedTextColor(true, 0xBEBEBE);
    setWindowTitle(m_strTitle);
    m_timers = new WindowTimers([this](int id) { OnTimer(id); }, this);
    m_timers->SetTimer(kProgressTimer, kTickMs);
}

void CProgressDlg::OnTimer(int id)
{
    if (id != kProgressTimer || !m_operation || m_bClosing) return;
    // Some workers learn their total only after a first step (the clearing, from the rebuilt indexes).
    if (m_operation->GetTotal() != m_nTotal) {
        m_nTotal = m_operation->GetTotal();
        m_progress->SetRange(0, m_nTotal);
    }
    m_progress->SetPos(std::min(m_operation->ProgressCount(), m_nTotal));
    // The worker's end closes the dialog, not the counter: a skipped or failed item leaves the counter
    // short of the total, and a cancelled worker ends without reaching it. A worker that ended while the
    // cancel question is open first takes the question away; OnCancel then reports the outcome.
    if (m_operation->Finished() || m_operation->BackupAborted()) {
        if (m_bAsking) dialogs::CloseMessageBoxes(this);
        else CloseAndReport();
    }
}

void CProgressDlg::CloseAndReport()
{
    m_bClosing = true;
    if (m_timers) m_timers->KillTimer(kProgressTimer);
    m_progress->SetPos(std::min(m_operation->ProgressCount(), m_nTotal));
    const ExportOutcome outcome = m_operation->Outcome();
    QWidget* owner = parentWidget();
    done(QDialog::Accepted);
    const Report report = OutcomeReport(outcome, m_nMode);
    if (report.text.isEmpty()) return;
    dialogs::MessageBox(owner, report.text, GetLangText("MessagePrompt"),
                        report.error ? dialogs::Icon::Error : dialogs::Icon::Information);
}

bool CProgressDlg::RunOperation(QWidget* owner, const std::shared_ptr<ProgressOperation>& operation,
                                ExportWorkers::Work work, WaiterKind waiter)
{
    if (!ExportWorkers::Instance().Start(operation, std::move(work), waiter)) return false;
    CProgressDlg dlg(operation, owner);
    dlg.exec();
    return true;
}

CProgressDlg::Report CProgressDlg::OutcomeReport(const ExportOutcome& outcome, int mode)
{
    Report report;
    if (outcome.cancelled) return report;
    const int handled = outcome.done + outcome.partial + outcome.failed;
    const int items = std::max(outcome.items, handled);
    // A batch that stopped early (too little space, a full disk) says what was saved, what failed and
    // what was never tried.
    const int untried = items - handled;
    if (outcome.aborted) {
        report.text = GetLangText("MessgaeFreeSpace");
        if (items > 1)
            report.text += u'\n' + GetLangText("MessageExportCount")
                                       .arg(outcome.done + outcome.partial)
                                       .arg(items)
                                       .arg(outcome.failed)
                                       .arg(untried);
        report.error = true;
        return report;
    }
    if (mode == ProgressOperation::ModeClearing && (outcome.failed > 0 || !outcome.unblankedFiles.empty())) {
        // Every medium that is not clear is named: its records may still be reachable. A medium whose
        // index is clear but some of whose record files could not be blanked is cleared for the player;
        // those files are named.
        if (outcome.failed > 0) {
            report.text = GetLangText("MessageFormatFailDisk");
            for (const std::string& root : outcome.failedNames) report.text += u'\n' + FromCodePage(root);
        } else {
            report.text = outcome.done > 1 ? GetLangText("MessageFormatFinishSome").arg(outcome.done)
                                           : GetLangText("MessageFormatFinish");
        }
        if (!outcome.unblankedFiles.empty()) {
            report.text += QStringLiteral("\n\n") + GetLangText("MessageFormatNotBlanked");
            for (const std::string& file : outcome.unblankedFiles) report.text += u'\n' + FromCodePage(file);
        }
        report.error = true;
        return report;
    }
    if (mode == ProgressOperation::ModePictures) {
        // Pictures end with the completion text, and with the numbers when some could not be written.
        report.text = GetLangText("T_PicComplete");
        if (outcome.failed > 0) report.text += u'\n' + GetLangText("T_PicExportCount").arg(outcome.done).arg(outcome.failed);
        report.error = outcome.failed > 0;
        return report;
    }
    if (outcome.failed > 0 && untried > 0) {
        report.text = GetLangText("MessageExportStopped")
                          .arg(outcome.done + outcome.partial)
                          .arg(items)
                          .arg(outcome.failed)
                          .arg(untried)
                          .arg(QString::fromStdString(outcome.firstFailedName), CauseText(outcome.firstCause));
        report.error = true;
    } else if (outcome.failed > 0) {
        report.text = GetLangText("MessageExportFailed")
                          .arg(outcome.failed)
                          .arg(items)
                          .arg(QString::fromStdString(outcome.firstFailedName), CauseText(outcome.firstCause));
        report.error = true;
    } else if (outcome.partial > 0) {
        report.text = GetLangText("MessageExportPartial")
                          .arg(outcome.partial)
                          .arg(items)
                          .arg(QString::fromStdString(outcome.firstPartialName));
    } else if (mode == ProgressOperation::ModeClearing && outcome.done > 1) {
        report.text = GetLangText("MessageFormatFinishSome").arg(outcome.done);
    } else {
        report.text =
            GetLangText(mode == ProgressOperation::ModeClearing ? "MessageFormatFinish" : "MessageFileComplete");
    }
    if (outcome.withoutSound > 0)
        report.text += u'\n' + GetLangText("MessageExportNoSound")
                                   .arg(outcome.withoutSound)
                                   .arg(items)
                                   .arg(QString::fromStdString(outcome.firstWithoutSoundName));
    return report;
}

bool CProgressDlg::AskCancel()
{
    return dialogs::MessageBox(this, GetLangText("MessageCencelBackUp"), GetLangText("MessageClueOn"),
                               dialogs::Icon::Information, dialogs::Buttons::YesNo) == dialogs::AnswerYes;
}

bool CProgressDlg::Cancellable() const
{
    return m_nMode != ProgressOperation::ModeClearing && m_nMode != ProgressOperation::ModePictures;
}

void CProgressDlg::OnCancel()
{
    if (m_bClosing) return;
    if (!m_operation || m_operation->Finished() || m_operation->BackupAborted()) {
        CloseAndReport();
        return;
    }
    if (!Cancellable()) return;  // it closes when its worker has finished
    m_operation->SetProgressPaused(true);
    m_bAsking = true;
    const bool yes = AskCancel();
    m_bAsking = false;
    if (m_operation->Finished() || m_operation->BackupAborted()) {
        // It ended while the question was open: what it did, not the question, is what counts.
        m_operation->SetProgressPaused(false);
        CloseAndReport();
        return;
    }
    if (!yes) {
        m_operation->SetItemBackupWatch(false);
        m_operation->SetProgressPaused(false);
        return;
    }
    m_operation->RequestCancel();
    m_operation->SetItemBackupWatch(true);
    // The worker stops between two steps and deletes what it was writing; it signals when it has.
    m_operation->BackupDone().Wait(std::chrono::milliseconds(kCancelWaitMs));
    m_bClosing = true;
    if (m_timers) m_timers->KillTimer(kProgressTimer);
    done(QDialog::Rejected);
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();  // closing goes through the question; OnCancel closes when it should
    OnCancel();
}

void CProgressDlg::reject()
{
    OnCancel();  // every way of closing asks the same question
}

void CProgressDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // no default button
        QDialog::keyPressEvent(event);
        return;
    }
    // Escape is one more close request: the worker holds still while the question is open.
    event->accept();
    OnCancel();
}
