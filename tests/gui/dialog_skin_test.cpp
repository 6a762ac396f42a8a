// Message boxes under each program's skin: every button's text stands out from its button (contrast of
// at least 4.5 to 1, measured on the drawn pixels), fits inside it, and the button closes the box.
#include "platform/qt/dialogs.h"
#include "platform/qt/skin.h"
#include "tests/support/qt_app.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

double Luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The best contrast between the button's face (its most common colour) and any pixel of the band where
// the text is drawn, the border left out.
double TextContrast(QPushButton* button)
{
    const QImage image = button->grab().toImage();
    const QRect band(image.width() / 5, image.height() / 4, image.width() * 3 / 5, image.height() / 2);
    std::map<QRgb, int> counts;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb face = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, face = colour;
    double best = 1.0;
    for (const auto& [colour, n] : counts) best = std::max(best, Contrast(face, colour));
    return best;
}

struct Seen {
    int buttons = 0;
    double worstContrast = 100.0;
    bool textsFit = true;
};

// Shows a three-button box through the real provider, measures its buttons, then presses the last one.
Seen MeasureBox(int* answer)
{
    Seen seen;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        const auto buttons = box->findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            ++seen.buttons;
            seen.worstContrast = std::min(seen.worstContrast, TextContrast(b));
            if (b->fontMetrics().horizontalAdvance(b->text()) > b->contentsRect().width()) seen.textsFit = false;
        }
        if (!buttons.isEmpty()) fixture::Click(box->button(QMessageBox::Cancel));
    });
    *answer = dialogs::MessageBox(nullptr, "Nothing was found on the disk.", "Message", dialogs::Icon::Information,
                                  dialogs::Buttons::YesNoCancel);
    return seen;
}

}  // namespace

TEST(DialogSkin, MessageBoxButtonsAreReadableFitAndClose)
{
    QApplication& app = fixture::App();
    skin::InstallFontSubstitutes();
    for (const char* sheet : {"zune.dat", "WinXP.Royale.dat"}) {
        SCOPED_TRACE(sheet);
        ASSERT_TRUE(skin::LoadSkin(app, QString(KALVO_SOURCE_DIR) + "/data/Styles/" + sheet));
        int answer = 0;
        const Seen seen = MeasureBox(&answer);
        EXPECT_EQ(seen.buttons, 3);
        EXPECT_GE(seen.worstContrast, 4.5);
        EXPECT_TRUE(seen.textsFit);
        EXPECT_EQ(answer, dialogs::AnswerCancel) << "the button closes the box with its answer";
    }
    app.setStyleSheet(QString());
}
