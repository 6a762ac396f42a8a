#include "platform/qt/skin.h"

#include <QApplication>
#include <QColor>
#include <QFile>

namespace skin {

bool LoadSkin(QApplication& app, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray sheet = f.readAll();
    if (f.error() != QFileDevice::NoError || sheet.trimmed().isEmpty()) return false;
    app.setStyleSheet(QString::fromUtf8(sheet));
    return true;
}

void InstallFontSubstitutes()
{
    const QStringList sans{"DejaVu Sans", "WenQuanYi Micro Hei"};
    for (const char* face : {"Tahoma", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(face, sans);
}

QFont MakeFont(const QString& face, int height, int weight, bool italic, bool underline)
{
    QFont font(face);
    font.setFamilies({face, "DejaVu Sans", "WenQuanYi Micro Hei"});
    int px = height < 0 ? -height : height;
    if (px > 0) font.setPixelSize(px > 2 && height > 0 ? px * 3 / 4 + 1 : px);
    // Windows weights: 400 normal, 700 bold; thinner requests look normal there.
    font.setWeight(weight >= 700 ? QFont::Bold : weight >= 600 ? QFont::DemiBold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QColor FromColorRef(unsigned colorRef)
{
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

}  // namespace skin
