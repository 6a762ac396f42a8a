// The dialog of work handed to a worker: no dialog for work that ends within the moment, a dialog that
// closes itself when the work ends at any time after that (also while the dialog is being made), and a
// Cancel that stops the work and closes it.
#include "controls/SkinButton.h"
#include "controls/WorkProgressDlg.h"
#include "settings/Config.h"
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using fixture::App;

namespace {

// Runs work of `ms` milliseconds; a dialog still open after 5 s is closed by force and reported.
struct Outcome {
    bool ran = false;
    bool dialogSeen = false;
    bool stuck = false;
    bool workCut = false;  // the work stopped before its time, at the cancel
};

Outcome RunFor(int ms, bool cancel = false)
{
    Outcome out;
    QTimer watch;
    int waited = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CWorkProgressDlg*>(QApplication::activeModalWidget());
        if (!dlg) return;
        out.dialogSeen = true;
        if (cancel && dlg->CancelButton()->isEnabled()) QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        if ((waited += 20) > 5000) {
            out.stuck = true;
            dlg->done(QDialog::Rejected);
        }
    });
    watch.start(20);
    WorkProgress progress;
    out.ran = CWorkProgressDlg::Run(nullptr, "work", progress, [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !progress.Cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        out.workCut = std::chrono::steady_clock::now() < end;
    });
    return out;
}

TEST(WorkProgressDlg, ShowsOnlyForLastingWorkAndClosesWhenItEnds)
{
    App();
    g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
    const Outcome quick = RunFor(10);
    EXPECT_TRUE(quick.ran);
    EXPECT_FALSE(quick.dialogSeen);
    // Work that ends about when the dialog is made: it must close all the same.
    for (int ms = CWorkProgressDlg::kQuietMs - 4; ms <= CWorkProgressDlg::kQuietMs + 6; ++ms) {
        SCOPED_TRACE(ms);
        const Outcome o = RunFor(ms);
        EXPECT_TRUE(o.ran);
        EXPECT_FALSE(o.stuck);
    }
    const Outcome lasting = RunFor(800);
    EXPECT_TRUE(lasting.ran);
    EXPECT_TRUE(lasting.dialogSeen);
    EXPECT_FALSE(lasting.stuck);
}

TEST(WorkProgressDlg, CancelStopsTheWork)
{
    App();
    const Outcome o = RunFor(60000, true);
    EXPECT_FALSE(o.ran);
    EXPECT_TRUE(o.dialogSeen);
    EXPECT_FALSE(o.stuck);
    EXPECT_TRUE(o.workCut);
}

}  // namespace
