// Start-up, shutdown and restart of the player: skin, paths, settings, the one-shot language override,
// the output folders, the main window run modally, then the settings saved and the override removed.
#pragma once

class QApplication;
class QString;

class CPlayerApp {
public:
    // The whole run: start-up, the main window, shutdown. Always false (the process ends afterwards).
    bool InitInstance(QApplication& app);
    int ExitInstance() { return 0; }

    // Start-up steps up to the main window. False when the skin cannot be loaded: its path was shown in an
    // error box and nothing else was touched.
    bool StartUp(QApplication& app);
    // After the main window is gone: save the settings, delete StartupLang.ini, then start the new copy
    // when a restart was asked for (so the new process reads the settings just saved).
    void ShutDown();

    // Asked by the settings dialog after it closed the main window.
    static void RequestRestart();
    static bool RestartRequested();
};

// "Traditional Chinese" 3, "Simplified Chinese" 0, any other non-empty text 1; -1 for an empty text
// (no override). Exact and case-sensitive.
int LanguageOfStartupText(const QString& text);
