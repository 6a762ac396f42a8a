// The converter's one window: source record and target AVI with their browse buttons, Start, the
// language pop-up, a progress bar driven by a 300 ms timer, and the About box. The conversion runs on
// a worker thread that touches no widget; the timer reads its counters.
#pragma once

#include "exports/record_to_avi.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class WindowTimers;

class CConverterDlg : public QDialog {
    Q_OBJECT
public:
    // Control and command numbers of the dialog, kept as the texts and menus refer to them.
    enum : int {
        IDC_EDIT_SOURCE = 1000,
        IDC_EDIT_AVI = 1001,
        IDC_BROWSE_SOURCE = 1002,
        IDC_BROWSE_AVI = 1003,
        IDC_START = 1004,
        IDC_PROGRESS = 1005,
        IDC_LABEL_SOURCE = 1006,
        IDC_LABEL_AVI = 1007,
        IDC_LANGUAGE = 1008,
        ID_LANG_CHINESE = 32771,
        ID_LANG_ENGLISH = 32772,
        ID_LANG_FOURTH = 32773,
        ID_LANG_CHINESE_T = 32774,
        IDM_ABOUTBOX = 16,
        kProgressTimer = 1,
        kProgressPeriodMs = 300,
    };

    // `langFile` is the Language.ini the texts come from.
    explicit CConverterDlg(const QString& langFile, QWidget* parent = nullptr);
    ~CConverterDlg() override;

    void OnBrowseSource();
    void OnBrowseTarget();
    void OnStartConversion();
    void OnTimer(int id);
    void OnLanguageButton();
    void OnSetLanguage(int command);
    void OnSysCommand(int command);

    // The language pop-up as OnLanguageButton shows it (texts and check mark of the current language);
    // choosing an item sets that language. The caller owns the menu.
    QMenu* MakeLanguageMenu();

    // The text of `key` in the current language's section, empty when missing.
    QString LoadLangText(const char* key) const;

    // The message that reports a finished conversion: success, partial, or the failure with its cause;
    // with `withoutSound`, also that the AVI (or, with `mp4`, the MP4) file has no sound.
    QString OutcomeText(ExportResult result, bool withoutSound = false, bool mp4 = false) const;

    // True from Start until the worker has finished.
    bool IsConverting() const { return m_bConverting.load(); }

    // The worker's body: converts m_strSourcePath into m_strAviPath, an MP4 file when its name ends in
    // ".mp4", else an AVI file.
    void ConvertRecordFileToAvi(const std::string& source, const std::string& target);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // How the last conversion ended, for the timer's message: none yet, or an ExportResult + 1.
    enum Outcome : int { OutcomeNone = 0 };

    void ApplyTexts();
    void StopWorker();

    QString m_strLangFile;
    QString m_strSourcePath;
    QString m_strAviPath;

    QLabel* m_labelSource = nullptr;
    QLineEdit* m_editSource = nullptr;
    QPushButton* m_btnBrowseSource = nullptr;
    QLabel* m_labelAvi = nullptr;
    QLineEdit* m_editAvi = nullptr;
    QPushButton* m_btnBrowseAvi = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnLanguage = nullptr;
    WindowTimers* m_timers = nullptr;

    // Shared with the worker. m_bStarted is guarded by m_mutex; the rest are atomics.
    std::atomic<int> m_nTotalFrames{0};
    std::atomic<int> m_nDoneFrames{0};
    bool m_bStarted = false;
    std::mutex m_mutex;
    std::atomic<int> m_nOutcome{OutcomeNone};
    std::atomic<bool> m_bSoundDropped{false};  // the last conversion wrote its video without sound
    std::atomic<bool> m_bMp4Target{false};     // the last conversion wrote an MP4 file
    std::atomic<bool> m_bConverting{false};
    std::atomic<bool> m_bStopWorker{false};
    std::thread m_worker;
};

// Worker entry: runs the dialog's conversion; returns 1.
int ConversionThreadProc(CConverterDlg* dlg, const std::string& source, const std::string& target);
