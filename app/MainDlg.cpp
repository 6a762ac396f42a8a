#include "app/MainDlg.h"

#include "app/AboutDlg.h"
#include "pages/EventDlg.h"
#include "pages/LocalDirDlg.h"
#include "pages/LogDlg.h"
#include "pages/MapDlg.h"
#include "pages/PictureDlg.h"
#include "pages/PlayBackDlg.h"
#include "pages/PlayerSession.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialog_keys.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/drives.h"
#include "platform/qt/hotkeys.h"
#include "platform/qt/skin.h"
#include "platform/paths.h"
#include "recorder/mypthread.h"
#include "recorder/play_routines.h"
#include "recorder/time_play_driver.h"
#include "settings/LangText.h"
#include "controls/SkinBitmaps.h"
#include "controls/SkinButton.h"
#include "controls/StretchBitmapButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

#include <algorithm>
#include <climits>

namespace {

int g_nNewWindowLayoutHeight = 0;  // the screen new main windows lay themselves out for (tests)
QSize g_newWindowRoom;

constexpr int kTabTextMargin = 8;  // room on each side of a tab's text
constexpr int kTabGap = 4;         // between a widened tab and the next

constexpr int kHotKeyFast = 1001, kHotKeyBack = 1002, kHotKeyNormal = 1003, kHotKeyEscape = 1004;

const char* const kTabKeys[kPageSlots] = {LangKey("T_RecordFile"), LangKey("T_PlayBack"), LangKey("T_LOG"),
                                           LangKey("T_OpenDir"),    LangKey("T_Event"),    LangKey("T_Picture")};
const char* const kTabNames[kPageSlots] = {"Search", "Playback", "Log", "LocalDir", "event", "Picture"};
// Where the tabs sit before any layout moves them.
constexpr int kTemplateTabX[kPageSlots] = {2, 96, 188, 280, 372, 464};


}  // namespace

CMainDlg::CMainDlg(QWidget* parent) : CMainDlg(AppSession(), parent) {}

CMainDlg::CMainDlg(PlayerSession& session, QWidget* parent)
    : QDialog(parent), m_driveNamesAnsi(session.driveRoots), m_session(session),
      m_roomForLayout(g_newWindowRoom), m_nLayoutHeight(g_nNewWindowLayoutHeight)
{
    setObjectName("MainDlg");
    // A caption, a system menu and a minimise box; no sizing border.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(ProgramIcon());
    m_hotKeys = new HotKeys([this](int id) { OnHotKey(id); }, this);
    OnInitDialog();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, [this] { OnDisplayChange(); });
}

void CMainDlg::SetScreenForNewWindows(int height, QSize room)
{
    g_nNewWindowLayoutHeight = height;
    g_newWindowRoom = room;
}

CMainDlg::~CMainDlg()
{
    delete m_mapDlg;
    m_mapDlg = nullptr;
    UnregisterHotKeys();
    // The pages go in this order: record search, playback, log, local folder, event, picture.
    delete m_pSearchPage;
    m_pSearchPage = nullptr;
    delete m_pPlaybackPage;
    m_pPlaybackPage = nullptr;
    for (QWidget** page : {&m_pLogPage, &m_pLocalDirPage, &m_pEventPage, &m_pPicturePage}) {
        delete *page;
        *page = nullptr;
    }
    m_pageTable.fill(nullptr);
}

void CMainDlg::OnInitDialog()
{
    setWindowTitle(GetLangText("T_TitleName"));
    // Boxes without a caption of their own (the settings' restart question) carry this title.
    if (!windowTitle().isEmpty()) dialogs::SetApplicationTitle(windowTitle());

    // Everything lies on one content widget in a scroll area: on a screen smaller than the layout the
    // window takes the room there is and scrolls; otherwise the area shows no bars and changes nothing.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("MainScroll");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setObjectName("MainViewport");
    m_content = new QWidget;
    m_content->setObjectName("MainContent");
    m_scroll->setWidget(m_content);
    // Wherever the focus goes (Tab, a page switch, a click), the window scrolls it into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The whole control, not only its text cursor, as far as the window can hold it.
        if (!now || !m_content->isAncestorOf(now)) return;
        const QRect at(now->mapTo(m_content, QPoint(0, 0)), now->size());
        m_scroll->ensureVisible(at.center().x(), at.center().y(), at.width() / 2 + 1, at.height() / 2 + 1);
    });
    m_tabBar = new CStretchBitmapButton(true, m_content);
    m_tabBar->setObjectName("TabBar");
    m_tabBar->setGeometry(kTabBarRect);
    m_pageArea = new QWidget(m_content);
    m_pageArea->setObjectName("PageArea");
    for (int i = 0; i < kPageSlots; ++i) {
        m_tabs[i] = new CSkinButton(m_content);
        m_tabs[i]->setObjectName(kTabNames[i]);
        m_tabX[i] = kTemplateTabX[i];
        m_tabs[i]->setGeometry(QRect(QPoint(kTemplateTabX[i], -2), kTabSize));
        m_tabs[i]->setFocusPolicy(Qt::TabFocus);  // in the Tab order; a click leaves the focus where it is
    }

    // The page objects; their windows are made by the layout.
    m_pSearchPage = new CRecordFileDlg(m_session, *this);
    m_pPlaybackPage = new CPlayBackDlg(m_session, this);
    m_pPlaybackPage->hide();
    m_pLogPage = new CLogDlg;
    m_pLogPage->hide();
    auto* localDir = new CLocalDirDlg;
    localDir->hide();
    m_pLocalDirPage = localDir;
    ConnectTimePlay(localDir);
    auto* eventPage = new CEventDlg;
    eventPage->hide();
    m_pEventPage = eventPage;
    ConnectEventPage(eventPage, localDir);
    m_pPicturePage = new CPictureDlg;
    m_pPicturePage->hide();

    LayoutMainWindow();

    const FontDescription font = ShellPageFont();
    for (int i = 0; i < kPageSlots; ++i) {
        m_tabs[i]->SetSkin(139, 5, 1, 1, 1, 1);
        m_tabs[i]->SetFont(font);
        m_tabs[i]->SetTextColor(0xBEBEBE);
        m_tabs[i]->SetSelectedTextColor(true, 0xBEBEBE);
        m_tabs[i]->setText(GetLangText(kTabKeys[i]));
    }
    m_tabBar->SetBitmap(140);
    m_tabBar->lower();

    connect(m_tabs[PageSearch], &QPushButton::clicked, this, [this] { SwitchPage(PageSearch); });
    connect(m_tabs[PagePlayback], &QPushButton::clicked, this, [this] {
        SwitchPage(PagePlayback);
        if (m_pPlaybackPage->StopButton()) m_pPlaybackPage->StopButton()->setFocus();
    });
    connect(m_tabs[PageLocalDir], &QPushButton::clicked, this, [this] { SwitchPage(PageLocalDir); });
    connect(m_tabs[PageLog], &QPushButton::clicked, this, [this] { SwitchPage(PageLog); });
    connect(m_tabs[PageEvent], &QPushButton::clicked, this, [this] { SwitchPage(PageEvent); });
    connect(m_tabs[PagePicture], &QPushButton::clicked, this, [this] { SwitchPage(PagePicture); });

    // The log, event and picture pages cannot be chosen by the user.
    for (int hidden : {PagePicture, PageLog, PageEvent}) m_tabs[hidden]->hide();
    FitTabs();

    // Keys are taken before any control of the window sees them: Enter, Escape and Alt do nothing, and
    // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp step through the shown tabs.
    FilterDialogKeys(this);
    TakeKeysBefore(this, IsPageStepKey, [this](const QKeyEvent& key) {
        StepPage(key.key() == Qt::Key_Tab || key.key() == Qt::Key_PageDown);
    });
}

bool CMainDlg::IsPageStepKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: return mods == Qt::ControlModifier;
    case Qt::Key_Backtab: return mods == (Qt::ControlModifier | Qt::ShiftModifier);
    default: return false;
    }
}

void CMainDlg::StepPage(bool forward)
{
    // The shown tabs from left to right, and the one highlighted now.
    std::vector<int> shown;
    for (int i = 0; i < kPageSlots; ++i)
        if (!m_tabs[i]->isHidden()) shown.push_back(i);
    if (shown.empty()) return;  // full screen: no tabs, no pages to step to
    std::stable_sort(shown.begin(), shown.end(), [this](int a, int b) { return m_tabs[a]->x() < m_tabs[b]->x(); });
    const int n = int(shown.size());
    int at = -1;
    for (int k = 0; k < n; ++k)
        if (m_tabs[shown[k]]->IsSelected()) at = k;
    const int next = at < 0 ? 0 : (at + (forward ? 1 : n - 1)) % n;
    const int slot = shown[next];
    m_tabs[slot]->click();  // what a click on the tab does
    if (slot != PagePlayback) FocusFirstControl(m_pageTable[slot]);
}

void CMainDlg::FocusFirstControl(QWidget* page)
{
    if (!page) return;
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (w->isWindow()) continue;
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void CMainDlg::ConnectTimePlay(CLocalDirDlg* localDir)
{
    // The playback page starts every play: by file of the search page's row, by time from the search
    // page (after its search) and from the local-folder page (over the records it hands to the search
    // page's result).
    CRecordFileDlg* search = m_pSearchPage;
    CPlayBackDlg* playback = m_pPlaybackPage;
    connect(search, &CRecordFileDlg::PlayFileRequested, playback, &CPlayBackDlg::PlayFile);
    connect(search, &CRecordFileDlg::SearchSelectsFirstWindow, playback, &CPlayBackDlg::SelectFirstWindow);
    connect(search, &CRecordFileDlg::PlayByTimeRequested, playback, [search, playback](uint32_t start, uint32_t end) {
        playback->StartTimePlay(TimePlayEntry::Search, start, end, [search](uint32_t, uint32_t) { search->OnSearch(); });
    });
    connect(search, &CRecordFileDlg::PlayRowByTimeRequested, playback,
            [playback](uint32_t start, uint32_t end) { playback->StartTimePlay(TimePlayEntry::Row, start, end); });
    connect(localDir, &CLocalDirDlg::stopPlayback, this, [playback] { playback->StopCurrentPlayback(); });
    connect(localDir, &CLocalDirDlg::clearSearchResults, this, [search] { search->ClearListAndChannelItems(); });
    connect(localDir, &CLocalDirDlg::recordsListed, this,
            [search](const std::vector<RecordItem>& items) { search->SetLocalFolderRecords(items); });
    connect(localDir, &CLocalDirDlg::playFolderByTime, playback,
            [playback](uint32_t start, uint32_t end) { playback->StartTimePlay(TimePlayEntry::LocalFolder, start, end); });
    connect(localDir, &CLocalDirDlg::playRowByTime, playback,
            [playback](uint32_t start, uint32_t end) { playback->StartTimePlay(TimePlayEntry::Row, start, end); });
    localDir->isOnRecorderDisk = [this](const std::string& folder) {
        ScanRecorderDrives();
        for (const std::string& root : m_driveNamesAnsi) {
            if (root.empty()) continue;
            const std::string prefix = root.back() == '/' ? root : root + "/";
            if (folder == root || folder.rfind(prefix, 0) == 0) return true;
        }
        return false;
    };
}

void CMainDlg::ConnectEventPage(CEventDlg* eventPage, CLocalDirDlg* localDir)
{
    // An event search stops the playback and empties the record lists of the search and local-folder
    // pages; the playback page plays the listed events by time over the records the search page finds.
    CRecordFileDlg* search = m_pSearchPage;
    CPlayBackDlg* playback = m_pPlaybackPage;
    connect(eventPage, &CEventDlg::SearchStarting, this, [search, playback, localDir] {
        playback->StopCurrentPlayback();
        search->DeleteAllListRows();
        localDir->DeleteAllListRows();
    });
    connect(eventPage, &CEventDlg::PlayEventsByTime, playback,
            [search, playback](const std::vector<uint32_t>& begins, const std::vector<uint32_t>& ends, int row,
                               int before, int after) {
                playback->StartEventTimePlay(BuildEventSegments(begins, ends, row, before, after),
                                             [search](uint32_t first, uint32_t last) {
                                                 search->SearchEventRange(first, last);
                                             });
            });
}

bool CMainDlg::DeleteOtherPagesRows()
{
    if (auto* events = qobject_cast<CEventDlg*>(m_pEventPage)) events->DeleteAllListRows();
    auto* localDir = qobject_cast<CLocalDirDlg*>(m_pLocalDirPage);
    return localDir && localDir->DeleteAllListRows();
}

void CMainDlg::CreatePageWindow(int slot, QWidget* page, QSize pageSize, bool show)
{
    page->setParent(m_pageArea);
    page->setGeometry(QRect(QPoint(0, 0), pageSize));
    m_pageTable[slot] = page;
    page->setVisible(show);
}

void CMainDlg::LayoutMainWindow()
{
    int h = m_nLayoutHeight;
    if (h <= 0) {
        QScreen* screen = QGuiApplication::primaryScreen();
        h = screen ? screen->geometry().height() : 0;
    }
    const MainWindowLayout l = ComputeMainWindowLayout(h);
    if (l.kind == MainWindowLayout::None) return;  // no layout for this height: no page windows either

    const bool fullScreenActive = m_pageTable[PagePlayback] && m_pPlaybackPage->IsFullScreen();
    if (fullScreenActive) {
        if (l.keepFullScreen) {
            SetFullScreen(true);
            return;
        }
        SetFullScreen(false);
    }

    // The layout's window size counts the caption and frame a window system draws around the client
    // area; here the window manager adds its own, so the client is exactly what the page area reaches.
    SizeWindowToContent(QSize(l.pageArea.right() + 1, l.pageArea.bottom() + 1));
    m_tabBar->setGeometry(kTabBarRect);
    for (int i = 0; i < kPageSlots; ++i)
        if (l.tabX[i] >= 0) m_tabX[i] = l.tabX[i];
    m_pageArea->setGeometry(l.pageArea);
    FitTabs();

    if (!m_pageTable[PageSearch]) {
        CreatePageWindow(PageSearch, m_pSearchPage, l.pageSize, true);
        SwitchPage(PageSearch);
    }
    if (!m_pageTable[PagePlayback]) CreatePageWindow(PagePlayback, m_pPlaybackPage, l.pageSize, false);
    if (!m_pageTable[PageLog]) CreatePageWindow(PageLog, m_pLogPage, l.pageSize, false);
    if (!m_pageTable[PageLocalDir]) CreatePageWindow(PageLocalDir, m_pLocalDirPage, l.pageSize, false);
    if (!m_pageTable[PageEvent]) CreatePageWindow(PageEvent, m_pEventPage, l.pageSize, false);
    if (l.createPicturePage && !m_pageTable[PagePicture])
        CreatePageWindow(PagePicture, m_pPicturePage, l.pageSize, false);

    m_pSearchPage->LayoutControls();
    m_pPlaybackPage->LayoutControls();
    for (QWidget* page : {m_pLocalDirPage, m_pLogPage, m_pEventPage})
        if (m_pageTable[PageLocalDir] && page->parentWidget()) page->resize(m_pageArea->size());
}

QSize CMainDlg::RoomOnScreen() const
{
    if (m_roomForLayout.isValid()) return m_roomForLayout;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QSize();
    // The window manager's frame is known once the window is on the screen.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    return screen->availableGeometry().size() - frame;
}

void CMainDlg::SizeWindowToContent(QSize content)
{
    m_content->setFixedSize(content);
    QSize window = content;
    const QSize room = RoomOnScreen();
    if (room.isValid()) {
        // Too tall, the window is as tall as the screen allows and scrolls up and down, with a bar that
        // takes width; too wide (also by that bar), it scrolls across, with a bar that takes height.
        const int barWidth = m_scroll->verticalScrollBar()->sizeHint().width();
        const int barHeight = m_scroll->horizontalScrollBar()->sizeHint().height();
        bool tall = content.height() > room.height();
        const bool wide = content.width() + (tall ? barWidth : 0) > room.width();
        tall = tall || content.height() + (wide ? barHeight : 0) > room.height();
        window.setWidth(wide ? room.width() : content.width() + (tall ? barWidth : 0));
        window.setHeight(tall ? room.height() : content.height() + (wide ? barHeight : 0));
    }
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setGeometry(QRect(pos(), window));
    setFixedSize(window);
    m_scroll->setGeometry(rect());
}

void CMainDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_scroll->setGeometry(rect());
}

void CMainDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once on the screen the window manager's frame is known: a window that does not fit takes it into
    // account.
    QTimer::singleShot(0, this, [this] {
        if (!m_bFullScreenWindow) SizeWindowToContent(m_content->size());
    });
}

void CMainDlg::FitTabs()
{
    // A tab keeps its place and size while its text fits; a longer text (some languages) widens it, and
    // the shown tabs to its right move along so none covers the next.
    std::vector<int> order;
    for (int i = 0; i < kPageSlots; ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return m_tabX[a] < m_tabX[b]; });
    int right = INT_MIN;
    for (int i : order) {
        CSkinButton* tab = m_tabs[i];
        int x = m_tabX[i], width = kTabSize.width();
        if (!tab->isHidden()) {
            width = std::max(width, tab->TextWidth() + 2 * kTabTextMargin);
            x = std::max(x, right + kTabGap);
            right = x + width;
        }
        if (tab->geometry() != QRect(x, -2, width, kTabSize.height())) {
            tab->setGeometry(x, -2, width, kTabSize.height());
            if (!tab->text().isEmpty()) tab->SetSkin(139, 5, 1, 1, 1, 1);  // the state images follow the size
        }
    }
}

void CMainDlg::SwitchPage(int page)
{
    for (int i = 0; i < kPageSlots; ++i) {
        QWidget* w = m_pageTable[i];
        if (!w) continue;
        if (i == page) {
            if (w->isVisible()) continue;  // already shown: nothing changes
            w->show();
            HighlightTab(i, true);
            m_bHotkeysOn = (page == PagePlayback) ? 1 : 0;
            if (page == PagePlayback) {
                if (isActiveWindow()) RegisterHotKeys();
                if (m_pPlaybackPage->StopButton()) m_pPlaybackPage->StopButton()->setFocus();
            } else {
                UnregisterHotKeys();
            }
        } else if (w->isVisible() || (!isVisible() && !w->isHidden())) {
            // A page counts as shown also while the main window itself is not on the screen yet.
            w->hide();
            HighlightTab(i, false);
        }
    }
}

void CMainDlg::HighlightTab(int page, bool on)
{
    static constexpr int tabOfPage[kPageSlots] = {PageSearch, PagePlayback, PageLocalDir, PageLocalDir, PageEvent,
                                                  PagePicture};
    if (page < 0 || page >= kPageSlots) return;
    m_tabs[tabOfPage[page]]->SetSelected(on);
}

void CMainDlg::ShowTabButtons(bool show)
{
    m_tabBar->setVisible(show);
    for (CSkinButton* tab : m_tabs) tab->setVisible(show);
    for (int hidden : {PagePicture, PageLog, PageEvent}) m_tabs[hidden]->hide();
}

void CMainDlg::SetFullScreen(bool on)
{
    // The window goes full screen through its window state and its geometry, never by new window flags:
    // changing the flags of a shown window hides it, and hiding the main window ends its modal run and
    // with it the program.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (on) {
        // Only a window placement is worth restoring later: entering again while already in full screen
        // (a display change) must not overwrite it with the full-screen rectangle.
        if (!m_bFullScreenWindow) m_savedPlacement = geometry();
        m_bFullScreenWindow = true;
        const QRect full = screen ? screen->geometry() : geometry();
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(full);  // without a window manager nobody else sizes the window
        setWindowState(windowState() | Qt::WindowFullScreen);  // after: a new geometry ends the state
        ShowTabButtons(false);
        m_content->setFixedSize(full.size());
        m_scroll->setGeometry(rect());
        m_pageArea->setGeometry(QRect(QPoint(0, 0), full.size()));
        m_pPlaybackPage->setGeometry(m_pageArea->rect());
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        ShowTabButtons(true);
        if (m_bFullScreenWindow && m_savedPlacement.isValid()) {
            setFixedSize(m_savedPlacement.size());
            setGeometry(m_savedPlacement);
        }
        m_bFullScreenWindow = false;
        const MainWindowLayout l =
            ComputeMainWindowLayout(m_nLayoutHeight > 0 ? m_nLayoutHeight : (screen ? screen->geometry().height() : 0));
        if (l.kind != MainWindowLayout::None) {
            m_content->setFixedSize(l.pageArea.right() + 1, l.pageArea.bottom() + 1);
            m_pageArea->setGeometry(l.pageArea);
        }
        m_scroll->setGeometry(rect());
        m_pPlaybackPage->setGeometry(m_pageArea->rect());
    }
    m_pPlaybackPage->LayoutControls();
    m_pPlaybackPage->update();
    if (isVisible()) {
        raise();
        activateWindow();
    }
    m_tabBar->update();
}

void CMainDlg::OnDisplayChange()
{
    if (!m_bFullScreenWindow) showNormal();
    LayoutMainWindow();
    if (!m_bFullScreenWindow) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
    }
    m_tabBar->update();
}

void CMainDlg::ScanRecorderDrives()
{
    m_driveRoots.clear();
    m_driveNamesAnsi.clear();
    for (const std::string& root : drives::FindRecorderRoots(drives::LogicalDriveRoots())) {
        m_driveRoots.push_back(QString::fromStdString(root));
        m_driveNamesAnsi.push_back(root);  // file-system paths are already the bytes the index code opens
    }
}

QString CMainDlg::GetDriveLetters()
{
    return QString::fromStdString(drives::DriveLettersText(drives::LogicalDriveRoots()));
}

bool CMainDlg::FileExists(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// ---- what the pages ask of each other ----

bool CMainDlg::TakeSelectedRecord(const RecordItem** item)
{
    return m_pSearchPage && m_pSearchPage->TakeSelectedRecord(item);
}

bool CMainDlg::HasSelectedRecord() const { return m_pSearchPage && m_pSearchPage->HasSelectedRow(); }

bool CMainDlg::SearchRange(uint32_t* start, uint32_t* end) const
{
    if (!m_pSearchPage) return false;
    *start = CRecordFileDlg::PickerSeconds(m_pSearchPage->StartPicker());
    *end = CRecordFileDlg::PickerSeconds(m_pSearchPage->EndPicker());
    return true;
}

void CMainDlg::StopAllPlayback()
{
    if (m_pPlaybackPage) m_pPlaybackPage->StopAllWindows();
    else StopLocalThreads(kPlayWindowCount);
}

void CMainDlg::ShowPauseButton(bool show)
{
    if (m_pPlaybackPage) m_pPlaybackPage->ShowPauseButton(show);
}

void CMainDlg::RegisterHotKeys()
{
    m_hotKeys->Register(kHotKeyFast, Qt::Key_Right);
    m_hotKeys->Register(kHotKeyBack, Qt::Key_Left);
    m_hotKeys->Register(kHotKeyNormal, Qt::Key_Down);
    m_hotKeys->Register(kHotKeyEscape, Qt::Key_Escape);
}

void CMainDlg::UnregisterHotKeys() { m_hotKeys->UnregisterAll(); }

bool CMainDlg::HotkeysRegistered() const { return m_hotKeys->IsRegistered(kHotKeyFast); }

void CMainDlg::OnHotKey(int id)
{
    if (id == kHotKeyEscape) {
        if (m_pPlaybackPage->IsFullScreen()) m_pPlaybackPage->OnScreen();
        return;
    }
    if (!AnyWindowPlaying()) return;  // the speed keys need a window with a video routine
    switch (id) {
    case kHotKeyFast: m_pPlaybackPage->OnHotkeyFast(); break;
    case kHotKeyBack: m_pPlaybackPage->OnHotkeyBack60(); break;
    case kHotKeyNormal: m_pPlaybackPage->OnHotkeyNormal(); break;
    default: break;
    }
}

void CMainDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            if (m_bHotkeysOn) RegisterHotKeys();
        } else {
            UnregisterHotKeys();
        }
    }
    QDialog::changeEvent(event);
}

void CMainDlg::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    DockMapWindow();
}

void CMainDlg::DockMapWindow()
{
    if (!m_mapDlg) return;
    const QRect frame = frameGeometry();
    const int frameExtra = m_mapDlg->frameGeometry().height() - m_mapDlg->height();
    m_mapDlg->resize(500, std::max(100, frame.height() - frameExtra));
    m_mapDlg->move(frame.right() + 1, frame.top());
}

void CMainDlg::ShowMapAndFlyTo(const MapPoint& point)
{
    // The map's browser is started only when the user first asks for the map.
    if (!m_mapDlg) m_mapDlg = new CMapDlg;
    m_mapDlg->show();
    m_mapDlg->FlyTo(point);
    DockMapWindow();
}

void CMainDlg::MapFlyTo(const MapPoint& point)
{
    if (m_mapDlg) m_mapDlg->FlyTo(point);
}

void CMainDlg::reject()
{
    // Escape and the like end a dialog through here; the main window ends only by its close command.
}

void CMainDlg::StopAllWindowsForExit()
{
    // Every play routine is stopped before the pages go away: flags first, then the wrappers, each of
    // which waits for its routine, then the audio outputs.
    for (int n = 0; n < kPlayWindowCount; ++n) {
        LocalThread* lt = GetLocalThread(n);
        if (!lt) continue;
        lt->RequestStop();
        lt->Stop();
        lt->ReleaseAudio();
    }
}

bool CMainDlg::AnyWindowPlaying()
{
    return AnyWindowStarted();
}

void CMainDlg::closeEvent(QCloseEvent* event)
{
    // The play by time first: a tick of its timer would start windows again.
    if (m_pPlaybackPage) m_pPlaybackPage->EndTimePlayForClose();
    StopAllWindowsForExit();
    event->accept();
    done(0);
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // In place of the system menu's About command, in the user's language like the box it opens.
    QMenu menu(this);
    menu.addAction(GetLangText("T_Title") + QStringLiteral("..."), this, [this] { OnAbout(); });
    menu.exec(event->globalPos());
}

void CMainDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}
