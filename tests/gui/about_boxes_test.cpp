// Both programs have an About box of the same name; the player's and the converter's UI libraries end
// up in one binary here (as in the shell and gui tests), and each box must still be its own.
#include "app/AboutDlg.h"
#include "converter/ConverterDlg.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using fixture::App;

}  // namespace

TEST(AboutBoxes, PlayerAndConverterEachShowTheirOwn)
{
    App();
    g_strLanguageIniPath = QStringLiteral(KALVO_SOURCE_DIR "/data/Language.ini");
    CAboutDlg player;
    EXPECT_EQ(player.windowTitle(), GetLangText("T_Title"));
    ASSERT_NE(player.m_about1, nullptr);

    CConverterDlg converter(QStringLiteral(KALVO_SOURCE_DIR "/data/Language.ini"));
    QString converterTitle;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            converterTitle = box->windowTitle();
            box->close();
        }
    });
    converter.OnSysCommand(CConverterDlg::IDM_ABOUTBOX);
    EXPECT_EQ(converterTitle, QString::fromUtf16(u"关于 Kalvo Exporter"));
}
