/*
 * Lets the user pick a record and a target, and converts on a worker thread while the window stays
 * responsive. Start passes both paths to the worker, whose hooks exchange only counters and flags
 * with the dialog. OnTimer turns these into steps of the progress bar and, at the end, into a
 * message. The outcome travels as one atomic number that the timer takes and clears. The worker
 * holds a bare pointer to the dialog, so each way out must go through StopWorker before the
 * members are destroyed.
 */
#include "converter/ConverterDlg.h"

#include "converter/AboutDlg.h"
#include "converter/ConverterConfig.h"
#include "converter/ProgramIcon.h"
#include "exports/backup_names.h"
#include "exports/record_to_gpx.h"
#include "exports/record_to_mp4.h"
#include "platform/diagnostics.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qt_translations.h"
#include "platform/qt/timers.h"
#include "settings/CodePageString.h"
#include "settings/IniFile.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

namespace {

// "关于 Kalvo Exporter(&A)...": the About item's text.
const char16_t kAboutItemText[] = u"关于 Kalvo Exporter(&A)...";

}  // namespace

CConverterDlg::CConverterDlg(const QString& langFile, QWidget* parent) : QDialog(parent), m_strLangFile(langFile)
{
    setWindowTitle(QStringLiteral("Kalvo Exporter"));
    dialogs::SetApplicationTitle(windowTitle());  // the caption of its captionless result boxes
    QFont font(QString::fromUtf16(u"宋体"), 9);
    // The families are tried in order, so a system without the first font still gets one with
    // Chinese glyphs if a later one is installed.
    font.setFamilies({QString::fromUtf16(u"宋体"), "SimSun", "WenQuanYi Micro Hei", "DejaVu Sans"});
    setFont(font);
    const QIcon icon = MakeProgramIcon();
    setWindowIcon(icon);

    // The captions set here for the labels, Start and Language are placeholders: ApplyTexts
    // replaces them at the end of the constructor.
    m_labelSource = new QLabel(QString::fromUtf16(u"原始kvz文件："), this);
    m_editSource = new QLineEdit(this);
    m_editSource->setReadOnly(true);
    m_btnBrowseSource = new QPushButton(QStringLiteral("..."), this);
    m_labelAvi = new QLabel(QStringLiteral("AVI file after conversion"), this);
    m_editAvi = new QLineEdit(this);
    m_editAvi->setReadOnly(true);
    m_btnBrowseAvi = new QPushButton(QStringLiteral("..."), this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_btnStart = new QPushButton(QString::fromUtf16(u"开始转换"), this);
    m_btnLanguage = new QPushButton(QStringLiteral("Language"), this);

    // Names by control number, so that tests and the style sheet can find them.
    m_labelSource->setObjectName("STSource");
    m_editSource->setObjectName("EditSource");
    m_btnBrowseSource->setObjectName("BrowseSource");
    m_labelAvi->setObjectName("STConversionAVI");
    m_editAvi->setObjectName("EditAvi");
    m_btnBrowseAvi->setObjectName("BrowseAvi");
    m_progress->setObjectName("Progress");
    m_btnStart->setObjectName("BtConversion");
    m_btnLanguage->setObjectName("BtLanguage");
    for (QPushButton* b : {m_btnBrowseSource, m_btnBrowseAvi}) b->setFixedWidth(32);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setVerticalSpacing(6);
    grid->addWidget(m_labelSource, 0, 0, 1, 2);
    grid->addWidget(m_editSource, 1, 0);
    grid->addWidget(m_btnBrowseSource, 1, 1);
    grid->addWidget(m_labelAvi, 2, 0, 1, 2);
    grid->addWidget(m_editAvi, 3, 0);
    grid->addWidget(m_btnBrowseAvi, 3, 1);
    grid->addWidget(m_progress, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnStart);
    buttons->addWidget(m_btnLanguage);
    grid->addLayout(buttons, 5, 0, 1, 2);
    resize(540, 200);

    connect(m_btnBrowseSource, &QPushButton::clicked, this, &CConverterDlg::OnBrowseSource);
    connect(m_btnBrowseAvi, &QPushButton::clicked, this, &CConverterDlg::OnBrowseTarget);
    connect(m_btnStart, &QPushButton::clicked, this, &CConverterDlg::OnStartConversion);
    connect(m_btnLanguage, &QPushButton::clicked, this, &CConverterDlg::OnLanguageButton);

    // The timer runs for the dialog's whole life, not just during a conversion; an idle tick finds
    // no flag, outcome or count and changes nothing.
    m_timers = new WindowTimers([this](int id) { OnTimer(id); }, this);
    m_timers->SetTimer(kProgressTimer, kProgressPeriodMs);
    ApplyTexts();
}

CConverterDlg::~CConverterDlg()
{
    // Needed even though closeEvent stops the worker too: the dialog may be destroyed without a
    // close event, and destroying a thread that is still joinable ends the program. After a normal
    // close the second call finds nothing to join.
    StopWorker();
    SaveConverterConfig();
}

QString CConverterDlg::LoadLangText(const char* key) const
{
    // The section name carries the language number, so language 2 reads from "Lang2".
    const QString section = QStringLiteral("Lang%1").arg(converter_settings::g_nLanguage);
    return ini::ReadProfileString(m_strLangFile, section, QString::fromLatin1(key), QString(), 259);
}

// Covers just the captions that stay on screen. Outcome messages and language menu items are
// looked up when they are needed, so they follow a language change without being refreshed here.
void CConverterDlg::ApplyTexts()
{
    m_labelSource->setText(LoadLangText("STSource"));
    m_labelAvi->setText(LoadLangText("STConversionAVI"));
    m_btnStart->setText(LoadLangText("BtConversion"));
    m_btnLanguage->setText(LoadLangText("BtLanguage"));
}

void CConverterDlg::OnBrowseSource()
{
    const QString path = dialogs::OpenFileName(this, QString(), QString(), QStringLiteral("kvz File (*.kvz)"));
    // An empty path leaves the earlier choice in place, both in the member and in the edit field.
    if (path.isEmpty()) return;
    m_strSourcePath = path;
    m_editSource->setText(path);
}

void CConverterDlg::OnBrowseTarget()
{
    // The save dialog asks before overwriting an existing file. MP4 beside AVI: a file that phones and
    // browsers play; and the record's GPS track.
    QString path = dialogs::SaveFileName(this, QString(), QString(),
                                         QStringLiteral("avi File (*.avi);;MP4 (*.mp4);;GPS track (*.gpx)"));
    if (path.isEmpty()) return;
    // The chosen filter is not kept. The path alone goes to the worker, which derives the kind of
    // output from it.
    m_strAviPath = path;
    m_editAvi->setText(path);
}

void CConverterDlg::OnStartConversion()
{
    if (m_editSource->text().isEmpty() || m_editAvi->text().isEmpty()) return;
    // One conversion at a time: a second would write the same file and share the counters.
    if (m_bConverting.exchange(true)) return;
    if (m_worker.joinable()) m_worker.join();  // the previous one has finished
    // Stop flag and outcome are reset before the new thread exists; a reset after its start could
    // wipe out what that thread has already reported.
    m_bStopWorker = false;
    m_nOutcome = OutcomeNone;
    // The thread keeps its own copies of the two converted strings, so browsing for other files
    // during a conversion does not affect the running one.
    m_worker = std::thread(ConversionThreadProc, this, ToCodePage(m_strSourcePath), ToCodePage(m_strAviPath));
}

int ConversionThreadProc(CConverterDlg* dlg, const std::string& source, const std::string& target)
{
    dlg->ConvertRecordFileToAvi(source, target);
    // std::thread drops the return value; the real result reaches the dialog through m_nOutcome.
    return 1;
}

// Runs on the worker thread, and so may touch atomics and, under the mutex, m_bStarted, but no
// widget. The kind of target picks one of three converters, which all report through the same
// hooks.
void CConverterDlg::ConvertRecordFileToAvi(const std::string& source, const std::string& target)
{
    ConversionHooks hooks;
    hooks.started = [this](int64_t total) {
        m_nDoneFrames = 0;
        // Counts come from the file: keep the total within an int for the progress bar.
        m_nTotalFrames = int(std::min<int64_t>(total, 0x7fffffff));
        // The flag goes up after both counters are set, so a timer tick that sees it also finds
        // the new total and a zero count.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStarted = true;
    };
    hooks.frameDone = [this] { m_nDoneFrames.fetch_add(1); };
    // Polled by the converter; this is the one way StopWorker can end a run early.
    hooks.stopRequested = [this] { return m_bStopWorker.load(); };
    m_bSoundDropped = false;
    hooks.soundDropped = [this] { m_bSoundDropped = true; };
    const TargetKind kind = TargetKindOf(target);
    const bool mp4 = kind == TargetKind::Mp4;
    // Stored before the outcome is posted, since the timer reads it to choose between the AVI and
    // MP4 wording.
    m_bMp4Target = mp4;
    // The target was named by the user, the save dialog asking before it named an existing file.
    const targetfile::Replace agreed = targetfile::Replace::Agreed;
    const ExportResult result =
        kind == TargetKind::Gpx ? ConvertRecordToGpx(source, target, hooks, 0, agreed, std::string(), "Kalvo Exporter")
        : mp4                   ? ConvertRecordToMp4(source, target, hooks, 0, agreed)
                                : ConvertRecordToAvi(source, target, hooks, 0, agreed);
    // A partial result may have counted fewer frames than the total, so the count is raised to
    // show a finished run.
    if (result == ExportResult::Done || result == ExportResult::Partial) m_nDoneFrames = m_nTotalFrames.load();
    if (result != ExportResult::Done && result != ExportResult::Stopped)
        diagnostics::Print("convert %s: result %d\n", source.c_str(), int(result));
    // The added 1 keeps a result whose value is 0 apart from OutcomeNone; OnTimer subtracts it
    // again. A stopped run posts nothing, so no message box appears while the window is closing.
    if (result != ExportResult::Stopped) m_nOutcome = int(result) + 1;
    // Lowered last: once IsConverting() is false, the outcome has been posted and Start may accept
    // a new run.
    m_bConverting = false;
}

// Each tick handles one thing, in this order: a new start, a finished run, then plain progress. A
// conversion that starts and ends within one period therefore still gets its range set on one tick
// and its message on the next.
void CConverterDlg::OnTimer(int id)
{
    if (id != kProgressTimer) return;
    bool started;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        started = m_bStarted;
    }
    if (started) {
        // A range of 0..0 would turn the bar into a busy indicator.
        m_progress->setRange(0, std::max(1, m_nTotalFrames.load()));
        m_progress->setValue(0);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStarted = false;
        return;
    }
    // Reads and clears in one step, before the box opens, so a tick that arrives while the box is
    // showing cannot report the same outcome again.
    const int outcome = m_nOutcome.exchange(OutcomeNone);
    if (outcome != OutcomeNone) {
        const auto result = ExportResult(outcome - 1);
        const bool written = result == ExportResult::Done || result == ExportResult::Partial;
        // After a failure the bar stays where it was until the box is closed.
        if (written) m_progress->setValue(m_progress->maximum());
        // With the counters at zero, ticks during the message box fail the done > 0 test below and
        // leave the bar alone.
        m_nTotalFrames = 0;
        m_nDoneFrames = 0;
        // Plain box: no caption, no icon.
        dialogs::MessageBox(this, OutcomeText(result, written && m_bSoundDropped.load(), m_bMp4Target.load()));
        m_progress->setValue(0);
        return;
    }
    const int done = m_nDoneFrames.load();
    // With 1200 frames in all and 300 done, the bar stands at a quarter. The minimum matters
    // because QProgressBar ignores a value outside its range.
    if (done > 0 && done != m_nTotalFrames.load()) m_progress->setValue(std::min(done, m_progress->maximum()));
}

// Builds the text from the language file. An AVI finished without sound gives the
// MessageAVIsucceed text, a line break, then the MessageAVInosound text. Failures never mention
// sound.
QString CConverterDlg::OutcomeText(ExportResult result, bool withoutSound, bool mp4) const
{
    const QString noSound =
        withoutSound ? u'\n' + LoadLangText(mp4 ? "MessageMP4nosound" : "MessageAVInosound") : QString();
    if (result == ExportResult::Done) return LoadLangText("MessageAVIsucceed") + noSound;
    if (result == ExportResult::Partial) return LoadLangText("MessageAVIpartial") + noSound;
    // A stopped conversion left no file, as a target that could not be written.
    const ExportFailure cause = result == ExportResult::Stopped ? ExportFailure::Target : FailureOf(result);
    // The cause replaces the %1 marker in the MessageAVIfailed text; a translation without that
    // marker would show no cause.
    return LoadLangText("MessageAVIfailed").arg(LoadLangText(FailureCauseKey(cause)));
}

QMenu* CConverterDlg::MakeLanguageMenu()
{
    auto* menu = new QMenu(this);
    menu->setTitle(QString::fromUtf16(u"语言"));
    struct Item { int command; const char* key; int language; };
    // Menu order differs from language order: language 3 stands before 2. The numbers must agree
    // with the switch in OnSetLanguage, or the check mark would land on the wrong item.
    const Item items[] = {
        {ID_LANG_CHINESE, "MenuChina", 0},
        {ID_LANG_ENGLISH, "MenuEnglish", 1},
        {ID_LANG_CHINESE_T, "MenuChinaT", 3},
        {ID_LANG_FOURTH, "MenuRussian", 2},
    };
    for (const Item& item : items) {
        QAction* action = menu->addAction(LoadLangText(item.key));
        action->setData(item.command);
        action->setCheckable(true);
        action->setChecked(item.language == converter_settings::g_nLanguage);
        // Captured by value, because the item array is gone by the time the user clicks.
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { OnSetLanguage(command); });
    }
    return menu;
}

void CConverterDlg::OnLanguageButton()
{
    // Built anew for each click, so that texts and check mark fit the current language. exec
    // returns after the choice has been handled, which makes the delete safe; without it menus
    // would pile up as children of the dialog.
    QMenu* menu = MakeLanguageMenu();
    menu->exec(m_btnLanguage->mapToGlobal(QPoint(0, m_btnLanguage->height())));
    delete menu;
}

void CConverterDlg::OnSetLanguage(int command)
{
    switch (command) {
    case ID_LANG_CHINESE: converter_settings::g_nLanguage = 0; break;
    case ID_LANG_ENGLISH: converter_settings::g_nLanguage = 1; break;
    case ID_LANG_FOURTH: converter_settings::g_nLanguage = 2; break;
    case ID_LANG_CHINESE_T: converter_settings::g_nLanguage = 3; break;
    // An unknown command leaves before anything is reinstalled or redrawn.
    default: return;
    }
    // The number must be set by now, as ApplyTexts looks up its section through it. The choice
    // reaches the file when the dialog closes.
    qttranslations::Install(converter_settings::g_nLanguage);
    ApplyTexts();
}

void CConverterDlg::OnSysCommand(int command)
{
    // The mask ignores the low four bits, as is usual for system commands: 16 to 31 all open the
    // About box.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        converter::CAboutDlg about(this);
        about.exec();
    }
}

void CConverterDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The window menu of the desktop is not ours to extend; the About item sits in the dialog's own.
    const QString text = QString::fromUtf16(kAboutItemText);
    if (text.isEmpty()) return;
    QMenu menu(this);
    QAction* about = menu.addAction(text);
    // exec returns null when the menu is dismissed, which never equals the item.
    if (menu.exec(event->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX);
}

// Blocks the calling thread until the converter next polls the flag and returns. Does nothing
// harmful when no conversion was ever started.
void CConverterDlg::StopWorker()
{
    m_bStopWorker = true;
    if (m_worker.joinable()) m_worker.join();
}

void CConverterDlg::closeEvent(QCloseEvent* event)
{
    SaveConverterConfig();
    // The worker uses this dialog and two open files: stop it between frames and wait for it.
    StopWorker();
    QDialog::closeEvent(event);
}
