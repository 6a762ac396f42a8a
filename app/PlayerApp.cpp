#include "app/PlayerApp.h"

#include "app/MainDlg.h"
#include "pages/PlayerSession.h"
#include "platform/paths.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/end_requests.h"
#include "platform/qt/process.h"
#include "platform/qt/qt_translations.h"
#include "platform/qt/skin.h"
#include "settings/Config.h"
#include "settings/IniFile.h"
#include "settings/LangText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSessionManager>

#include <cstdlib>

#include <string>

namespace {
bool g_bRestartRequested = false;
std::string g_sessionEndSettings;    // the settings a session end's save wrote; empty when none
bool g_bSaveAtExit = false;          // while the main window runs: a process exit saves the settings

QString InProgramFolder(const char* name)
{
    return QString::fromStdString(paths::Join(paths::ProgramFolder(), name));
}

// A folder that must exist is created one level deep; a failure is reported and work goes on.
void EnsureFolder(const QString& path)
{
    if (QFileInfo(path).isDir()) return;
    if (QDir().mkdir(path)) return;
    dialogs::MessageBox(nullptr, path + GetLangText("MenuCreateError"), GetLangText("MessageClueOn"),
                        dialogs::Icon::Warning, dialogs::Buttons::Ok);
}
}  // namespace

int LanguageOfStartupText(const QString& text)
{
    if (text.isEmpty()) return -1;
    if (text == QLatin1String("Traditional Chinese")) return 3;
    if (text == QLatin1String("Simplified Chinese")) return 0;
    return 1;
}

bool CPlayerApp::StartUp(QApplication& app)
{
    skin::InstallFontSubstitutes();
    dialogs::SetApplicationTitle(QStringLiteral("Kalvo Player"));  // until the main window names itself
    const QString skinPath = InProgramFolder("Styles/zune.dat");
    if (!skin::LoadSkin(app, skinPath)) {
        dialogs::MessageBox(nullptr, skinPath, QString(), dialogs::Icon::Error, dialogs::Buttons::Ok);
        return false;
    }
    g_strLanguageIniPath = InProgramFolder("Language.ini");
    g_strCollocatePath = InProgramFolder("Collocate.dat");
    g_strStartupLangPath = InProgramFolder("StartupLang.ini");
    g_sessionEndSettings.clear();
    LoadConfig();

    const int language = LanguageOfStartupText(ini::ReadProfileString(g_strStartupLangPath, "Lang", "StartupLang"));
    if (language >= 0) g_nLanguage = language;
    qttranslations::Install(g_nLanguage);  // the buttons of message boxes and the file dialogs

    if (g_strBrowsePath.isEmpty()) g_strBrowsePath = InProgramFolder("BackUpFile");
    if (g_strBrowsePicPath.isEmpty()) g_strBrowsePicPath = InProgramFolder("PictureFile");
    EnsureFolder(g_strBrowsePath);
    EnsureFolder(g_strBrowsePicPath);
    return true;
}

void CPlayerApp::ShutDown()
{
    g_bSaveAtExit = false;
    // Saved once per end: a session end that already wrote these very settings is not followed by a
    // second write when the program then ends.
    if (g_sessionEndSettings.empty() || g_sessionEndSettings != ConfigText()) SaveConfig();
    g_sessionEndSettings.clear();
    if (QFile::exists(g_strStartupLangPath)) QFile::remove(g_strStartupLangPath);
    if (g_bRestartRequested) {
        g_bRestartRequested = false;
        process::StartDetached(process::OwnExecutable());  // a failure is not reported
    }
}

bool CPlayerApp::InitInstance(QApplication& app)
{
    if (!StartUp(app)) return false;
    // A display that goes away (the X server ending with a logout) ends the process through exit() from
    // inside the window system's code: the settings are saved on the way out all the same.
    static const bool exitHook = std::atexit([] {
        if (g_bSaveAtExit) CPlayerApp().ShutDown();
    }) == 0;
    (void)exitHook;
    g_bSaveAtExit = true;
    {
        CMainDlg dlg(AppSession());
        // SIGTERM, SIGHUP and SIGINT end the program as quitting does: every event loop (a message box's,
        // a dialog's, the main window's) returns, and the main window then closes the ordinary way.
        EndRequests endRequests([] { QCoreApplication::exit(0); });
        // At a session's end the settings are saved at once, since the session may end the program without
        // another word.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &dlg, [] {
            if (SaveConfig()) g_sessionEndSettings = ConfigText();
        });
        dlg.exec();
        // The application quitting ends the main window's run without its close command: run it now, so that
        // every play stops before the pages go.
        if (dlg.isVisible()) dlg.close();
    }  // the main window and its pages are gone before the settings are saved
    ShutDown();
    return false;
}

void CPlayerApp::RequestRestart() { g_bRestartRequested = true; }
bool CPlayerApp::RestartRequested() { return g_bRestartRequested; }
