// The progress dialog: titles by mode, the gradient bar, the close and Escape questions, and how the
// end of an operation is reported (done, failed, cancelled).
#include "exports/backup_jobs.h"
#include "exports/progress_protocol.h"
#include "platform/fd_io.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/Config.h"
#include "controls/GradientProgressCtrl.h"
#include "settings/LangText.h"
#include "controls/ProgressDlg.h"
#include "controls/SkinButton.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QImage>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QPainter>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using fixture::App;
using fixture::WaitFor;
namespace fs = std::filesystem;

namespace {

// Answers the cancel question and records whether the worker was held while it was open.
class Questions : public dialogs::ScriptedDialogs {
public:
    std::function<void()> onBox;
    int MessageBox(QWidget* parent, const QString& text, const QString& caption, dialogs::Icon icon,
                   dialogs::Buttons buttons) override
    {
        if (onBox) onBox();
        return ScriptedDialogs::MessageBox(parent, text, caption, icon, buttons);
    }
};

class ProgressDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        g_nLanguage = 1;
        g_strLanguageIniPath = QStringLiteral(KALVO_SOURCE_DIR "/data/Language.ini");
    }
    void TearDown() override
    {
        if (worker.joinable()) worker.join();
    }

    // A worker that counts to the total unless cancelled, holding still while paused.
    void StartWorker(const std::shared_ptr<ProgressOperation>& op, std::atomic<bool>& gate)
    {
        worker = std::thread([op, &gate] {
            ExportOutcome outcome;
            outcome.items = int(op->GetTotal());
            while (op->ProgressCount() < op->GetTotal()) {
                if (!op->HoldWhilePaused(std::chrono::milliseconds(1))) {
                    outcome.cancelled = true;
                    break;
                }
                if (gate) op->AddProgressCount(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!outcome.cancelled) outcome.done = outcome.items;
            op->Finish(outcome);
        });
    }

    Questions boxes;
    std::thread worker;
};

QRgb Pixel(COLORREF c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

TEST_F(ProgressDialog, TitleFollowsTheModeAndClearingHasNoCancel)
{
    auto op = std::make_shared<ProgressOperation>();
    struct Case { int mode; const char* title; };
    const Case cases[] = {{2, "Cut Progress"}, {3, "Clearing Progress"}, {1, "Backup Progress"}};
    CProgressDlg dlg(op);
    EXPECT_EQ(dlg.GetTitle(), "Backup Progress");
    for (const Case& c : cases) {
        dlg.SetMode(c.mode);
        EXPECT_EQ(dlg.GetTitle(), c.title);
        EXPECT_EQ(dlg.GetMode(), c.mode);
    }
    dlg.SetMode(9);
    EXPECT_EQ(dlg.GetMode(), 1) << "an unknown mode changes nothing";

    auto clearing = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing, 4);
    CProgressDlg clearingDlg(clearing);
    clearingDlg.show();
    EXPECT_EQ(clearingDlg.windowTitle(), "Clearing Progress");
    EXPECT_TRUE(clearingDlg.CancelButton()->isHidden());
    EXPECT_FALSE(clearingDlg.windowFlags() & Qt::WindowCloseButtonHint);
    // Neither Escape nor a close request asks or cancels: the clearing runs to its end.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&clearingDlg, &esc);
    clearingDlg.close();
    EXPECT_TRUE(clearingDlg.isVisible());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(clearing->CancelRequested());
    clearing->SetTotal(9);  // the worker knows its total once the indexes are rebuilt
    clearing->SetProgressCount(9);
    ASSERT_TRUE(WaitFor([&] { return clearingDlg.Bar()->GetPos() == 9; }));
    clearing->Finish({});
    ASSERT_TRUE(WaitFor([&] { return !clearingDlg.isVisible(); }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The disk has been cleared.");

    // A medium that could not be cleared is named, as an error, never as cleared.
    ExportOutcome failed;
    CountItem(failed, ItemResult::Done, ExportFailure::None, "/media/a");
    CountItem(failed, ItemResult::Failed, ExportFailure::Target, "/media/b");
    CountItem(failed, ItemResult::Failed, ExportFailure::Target, "/media/c");
    const CProgressDlg::Report report = CProgressDlg::OutcomeReport(failed, ProgressOperation::ModeClearing);
    EXPECT_EQ(report.text, GetLangText("MessageFormatFailDisk") + "\n/media/b\n/media/c");
    EXPECT_TRUE(report.error);
}

TEST_F(ProgressDialog, BarPaintsWholeBandsAndTheRemainder)
{
    CGradientProgressCtrl bar;
    bar.m_clrStart = 0xFBB67D;
    bar.m_clrEnd = 0x9A4805;
    bar.m_clrBkGround = 0x7C7877;
    bar.m_bShowPercent = false;
    const QSize size(240, 20);  // 120 bands of 2 pixels
    auto paint = [&](int64_t pos) {
        bar.SetRange(0, 1000);
        bar.SetPos(pos);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        bar.DrawBar(p, size);
        return image;
    };
    struct Case { int64_t pos; int lastBandPixel; };  // -1: all out of range
    const Case cases[] = {{0, -1}, {1001, -1}, {500, 121}, {1000, 239}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        const QImage image = paint(c.pos);
        if (c.lastBandPixel < 0) {
            EXPECT_EQ(image.pixel(0, 5), Pixel(0x7C7877));
            EXPECT_EQ(image.pixel(239, 5), Pixel(0x7C7877));
            continue;
        }
        EXPECT_EQ(image.pixel(0, 5), Pixel(0xFBB67D)) << "band 0 has the start colour";
        EXPECT_NE(image.pixel(c.lastBandPixel, 5), Pixel(0x7C7877));
        if (c.lastBandPixel + 1 < size.width()) {
            EXPECT_EQ(image.pixel(c.lastBandPixel + 1, 5), Pixel(0x7C7877));
        }
    }
    // The colours are fixed to x: the last band is near the end colour.
    const QRgb last = paint(1000).pixel(239, 5);
    EXPECT_NEAR(qRed(last), 0x05, 2);
    EXPECT_NEAR(qGreen(last), 0x48, 2);
    EXPECT_NEAR(qBlue(last), 0x9A, 2);

    bar.SetRange(0, 3);
    bar.SetPos(2);
    EXPECT_EQ(bar.PercentText(), "66%");
}

TEST_F(ProgressDialog, ReportsTheOutcomeWhenTheWorkerEnds)
{
    struct Case {
        const char* name;
        ExportOutcome outcome;
        const char* text;  // nullptr: no message
        dialogs::Icon icon;
    };
    ExportOutcome done;
    done.items = 3;
    done.done = 3;
    ExportOutcome failed;
    failed.items = 3;
    CountItem(failed, ItemResult::Done, ExportFailure::None, "a.kvz");
    CountItem(failed, ItemResult::Failed, ExportFailure::Source, "CH0120240101000000.kvz");
    CountItem(failed, ItemResult::Done, ExportFailure::None, "c.kvz");  // the batch went on past it
    ExportOutcome full;
    full.items = 2;
    CountItem(full, ItemResult::Failed, ExportFailure::DiskFull, "x.avi");
    ExportOutcome partial;
    partial.items = 2;
    CountItem(partial, ItemResult::Done, ExportFailure::None, "a.kvz");
    CountItem(partial, ItemResult::Partial, ExportFailure::None, "b.kvz");
    ExportOutcome cancelled;
    cancelled.items = 2;
    CountItem(cancelled, ItemResult::Done, ExportFailure::None, "a.kvz");
    CountItem(cancelled, ItemResult::Cancelled, ExportFailure::None, "b.kvz");
    ExportOutcome shortSpace;
    CountItem(shortSpace, ItemResult::Failed, ExportFailure::SpaceShort, "a.kvz");
    ExportOutcome shortLater;
    shortLater.items = 4;
    CountItem(shortLater, ItemResult::Done, ExportFailure::None, "a.kvz");
    CountItem(shortLater, ItemResult::Failed, ExportFailure::SpaceShort, "b.kvz");
    const Case cases[] = {
        {"done", done, "The operation has completed.", dialogs::Icon::Information},
        {"a record failed",
         failed,
         "1 of 3 recordings could not be saved. First: CH0120240101000000.kvz (the recording could not be read).",
         dialogs::Icon::Error},
        // The batch stopped at the full disk: the second record was never tried.
        {"disk full", full,
         "The export stopped. Saved: 0 of 2 recordings; could not be saved: 1; not tried: 1. First failure: x.avi "
         "(the target disk is full).",
         dialogs::Icon::Error},
        {"partial", partial,
         "1 of 2 recordings are damaged and were saved only as far as they could be read. First: b.kvz.",
         dialogs::Icon::Information},
        {"cancelled", cancelled, nullptr, dialogs::Icon::None},
        {"too little space", shortSpace, "There is not enough free space on the target disk.", dialogs::Icon::Error},
        {"too little space for the second of four", shortLater,
         "There is not enough free space on the target disk.\nSaved: 1 of 4 recordings; could not be saved: 1; not "
         "tried: 2.",
         dialogs::Icon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        // The counter stays short of the total: the worker's end closes the dialog all the same.
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 3);
        CProgressDlg dlg(op);
        dlg.show();
        op->SetProgressCount(1);
        op->Finish(c.outcome);
        ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible(); }));
        if (!c.text) {
            EXPECT_TRUE(boxes.boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].caption, "Information");
        EXPECT_EQ(boxes.boxes[0].icon, c.icon);
    }
}

TEST_F(ProgressDialog, CloseAsksWhileTheWorkerHoldsStillNoGoesOnYesCancels)
{
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 1000000);
    std::atomic<bool> gate{true};
    StartWorker(op, gate);
    CProgressDlg dlg(op);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return op->ProgressCount() > 0; }));

    // No: the worker held still while the question was open and goes on afterwards.
    int64_t during = -1;
    bool pausedDuringQuestion = false;
    boxes.onBox = [&] {
        pausedDuringQuestion = op->ProgressPaused();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a held worker's step has ended
        during = op->ProgressCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(op->ProgressCount(), during) << "nothing moves while the question is open";
    };
    boxes.boxAnswers = {dialogs::AnswerNo};
    dlg.CancelButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Cancel the current operation?");
    EXPECT_EQ(boxes.boxes[0].caption, "Warning");
    EXPECT_EQ(boxes.boxes[0].buttons, dialogs::Buttons::YesNo);
    EXPECT_TRUE(pausedDuringQuestion);
    EXPECT_FALSE(op->ProgressPaused());
    EXPECT_FALSE(op->CancelRequested());
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_TRUE(WaitFor([&] { return op->ProgressCount() > during; }));

    // Yes through the title-bar close: the worker stops, the dialog closes without a completion message.
    boxes.onBox = nullptr;
    boxes.boxAnswers = {dialogs::AnswerYes};
    dlg.close();
    EXPECT_TRUE(op->CancelRequested());
    EXPECT_TRUE(op->Finished()) << "the close waited for the worker's end";
    EXPECT_FALSE(dlg.isVisible());
    WaitFor([] { return false; }, 250);
    EXPECT_EQ(boxes.boxes.size(), 2u) << "no message after a cancel";
}

// Escape is a close request like the others: the worker holds still while the question is open.
TEST_F(ProgressDialog, EscapeAsksAndHoldsTheWorkerLikeClose)
{
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 1000000);
    std::atomic<bool> gate{true};
    StartWorker(op, gate);
    CProgressDlg dlg(op);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return op->ProgressCount() > 0; }));

    // No: the worker held still while the question was open, and goes on.
    bool pausedDuringQuestion = false;
    boxes.onBox = [&] { pausedDuringQuestion = op->ProgressPaused(); };
    boxes.boxAnswers = {dialogs::AnswerNo};
    QTest::keyClick(&dlg, Qt::Key_Escape);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Cancel the current operation?");
    EXPECT_TRUE(pausedDuringQuestion) << "Escape holds the worker like Cancel";
    EXPECT_FALSE(op->ProgressPaused());
    EXPECT_FALSE(op->CancelRequested());
    EXPECT_TRUE(dlg.isVisible());

    // Yes: the worker stops and the dialog closes, without a completion message.
    boxes.onBox = nullptr;
    boxes.boxAnswers = {dialogs::AnswerYes};
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(op->CancelRequested());
    EXPECT_TRUE(op->Finished()) << "Escape's Yes waited for the worker's end";
    EXPECT_FALSE(dlg.isVisible());
    WaitFor([] { return false; }, 250);
    EXPECT_EQ(boxes.boxes.size(), 2u) << "no message after a cancel";
    EXPECT_TRUE(op->Outcome().cancelled);
}

// A job that ends while its cancel question is open (its last step was already under way): the
// question goes away first, then the outcome is shown, alone, and the dialog is gone. Real boxes.
TEST_F(ProgressDialog, AJobEndingWhileItsQuestionIsOpenClosesTheQuestionBeforeItsOutcome)
{
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel button");
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 3);
        worker = std::thread([op] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!op->ProgressPaused() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the question is on screen
            op->SetProgressCount(3);
            ExportOutcome outcome;
            outcome.items = outcome.done = 3;
            op->Finish(outcome);
        });
        CProgressDlg dlg(op);
        dlg.show();
        dialogs::SetProvider(nullptr);  // the real message boxes
        std::vector<QString> seen;
        bool questionGoneFirst = false, sawOutcome = false;
        QElapsedTimer waited;  // a worker never held by the question never ends under it
        waited.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            std::vector<QMessageBox*> open;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) open.push_back(box);
            for (QMessageBox* box : open) {
                if (seen.empty() || seen.back() != box->text()) seen.push_back(box->text());
                if (box->text() == "The operation has completed.") {
                    questionGoneFirst = open.size() == 1;
                    sawOutcome = true;
                    box->button(QMessageBox::Ok)->click();
                } else if (sawOutcome || waited.elapsed() > 3000) {
                    box->button(QMessageBox::No)->click();  // a question left behind: let the test end
                }
            }
        });
        poll.start(20);
        if (byEscape) QTest::keyClick(&dlg, Qt::Key_Escape);
        else dlg.CancelButton()->click();
        poll.stop();
        dialogs::SetProvider(&boxes);
        worker.join();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], "Cancel the current operation?");
        EXPECT_EQ(seen[1], "The operation has completed.");
        EXPECT_TRUE(questionGoneFirst) << "the question was still open under the outcome";
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(op->CancelRequested());
        EXPECT_FALSE(op->ProgressPaused());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << "a box stayed on screen";
    }
}

TEST_F(ProgressDialog, AnOperationDoneBeforeTheFirstTickClosesAtOnce)
{
    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeCut, 0);
    op->Finish({});
    CProgressDlg dlg(op);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible(); }, 10000));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The operation has completed.");
    // A close request after the end asks nothing.
    dlg.close();
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// The operation whose second item meets a full disk (set while the test runs it).
std::atomic<ProgressOperation*> g_fullAfterFirst{nullptr};
ssize_t FullAfterTheFirstItem(int fd, const void* buf, size_t n)
{
    const ProgressOperation* op = g_fullAfterFirst.load();
    if (op && op->ProgressCount() >= 1) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, buf, n);
}

// Batches of AVI files through the worker the page starts and the real progress dialog: a disk that runs
// full at the second of four records stops the batch, and the message counts what was saved, what failed
// and what was never tried (each a different number); a record too large for the target fails alone,
// the smaller ones after it are saved.
TEST_F(ProgressDialog, BatchMessagesCountWhatTheBatchDid)
{
    fixture::TempFolder dir("kalvo_progress_full_");
    auto record = [&](const char* name, int frames) {
        converter_fixture::Spec spec;
        spec.videoFrames = frames;
        spec.distinctFrames = std::min(frames, 20);
        spec.minVideoBytes = 4000;
        const converter_fixture::Made made = converter_fixture::Make(spec);
        const std::string path = (dir / name).string();
        EXPECT_TRUE(made.builder.WriteFile(path));
        return path;
    };
    const std::string big = record("big.kvz", 60), small = record("small.kvz", 6);
    auto item = [](const std::string& file, int i) {
        RecordItem it;
        it.filename = file;
        it.row.channel = uint8_t(1 + i);
        it.row.size = 1000;  // passes the free-space test
        it.begintime = "2024031508000" + std::to_string(i);
        return it;
    };
    struct Case {
        const char* what;
        std::vector<RecordItem> items;
        bool diskFull;  // else a file-size limit of 100 KiB
        std::string text;
        std::vector<std::string> saved;
    };
    const Case cases[] = {
        {"disk full at the second of four",
         {item(small, 0), item(small, 1), item(small, 2), item(small, 3)},
         true,
         "The export stopped. Saved: 1 of 4 recordings; could not be saved: 1; not tried: 2. First failure: "
         "CH0220240315080001.avi (the target disk is full).",
         {"CH0120240315080000.avi"}},
        {"the first too large for the target",
         {item(big, 0), item(small, 1), item(small, 2)},
         false,
         "1 of 3 recordings could not be saved. First: CH0120240315080000.avi (too large for the target disk).",
         {"CH0220240315080001.avi", "CH0320240315080002.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        const fs::path folder = dir / "BackUpFile";
        fs::remove_all(folder);
        fs::create_directory(folder);
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, int64_t(c.items.size()));
        CProgressDlg dlg(op);
        dlg.show();
        {
            fixture::FileSizeLimit limit(c.diskFull ? 8u << 20 : 100u << 10);
            ASSERT_TRUE(limit.Active());
            g_fullAfterFirst = c.diskFull ? op.get() : nullptr;
            const fdio::WriteFunction before = fdio::SetWriteFunction(&FullAfterTheFirstItem);
            BackupByFileThread(op, c.items, folder.string(), BackupFormat::Avi);
            fdio::SetWriteFunction(before);
            g_fullAfterFirst = nullptr;
        }
        ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible(); }));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text.toStdString(), c.text);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.saved) << "nothing else, no temporary either";
    }
}
