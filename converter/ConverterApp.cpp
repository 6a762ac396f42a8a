/*
 * Sets up the state shared by the whole program, then runs the one window. The order matters: the
 * settings path must be set before the two loads read that file, and the language must be loaded
 * before its translations are installed.
 */
#include "converter/ConverterApp.h"

#include "converter/ConverterConfig.h"
#include "converter/ConverterDlg.h"
#include "platform/paths.h"
#include "platform/qt/qt_translations.h"
#include "platform/qt/skin.h"

#include <QApplication>

bool CConverterApp::InitInstance(QApplication& app)
{
    const std::string folder = paths::ProgramFolder();
    skin::InstallFontSubstitutes();
    skin::LoadSkin(app, QString::fromStdString(paths::Join(folder, "Styles/WinXP.Royale.dat")));
    converter_settings::g_strCollocatePath = paths::Join(folder, "Collocate.dat");
    LoadConverterConfig();
    LoadGpsCorrectionSetting();
    qttranslations::Install(converter_settings::g_nLanguage);
    CConverterDlg dlg(QString::fromStdString(paths::Join(folder, "Language.ini")));
    dlg.exec();
    return false;
}
