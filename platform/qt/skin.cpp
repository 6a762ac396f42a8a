/*
 * Turns files and Windows-style descriptions into what Qt draws with: a style sheet, icons, fonts
 * and colours. Both loaders read the whole file through one bounded reader before Qt parses it, so
 * a failed read leaves the style sheet as it was or gives a null icon. The font functions share
 * the same two fallback families.
 */
#include "platform/qt/skin.h"

#include "platform/fd_io.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

namespace skin {

namespace {

// Bounds of the files read from the program folder: far above what they hold, far below what would hurt.
constexpr size_t kMaxSkinBytes = 1 << 20;
constexpr size_t kMaxIconBytes = 4 << 20;
constexpr int kMaxIconImages = 64;

}  // namespace

bool LoadSkin(QApplication& app, const QString& path)
{
    std::string sheet;
    if (!fdio::ReadWholeFile(QFile::encodeName(path).constData(), kMaxSkinBytes, sheet)) return false;
    const QByteArray bytes = QByteArray::fromStdString(sheet);
    if (bytes.trimmed().isEmpty()) return false;
    app.setStyleSheet(QString::fromUtf8(bytes));
    return true;
}

QIcon LoadIconFile(const QString& path)
{
    std::string bytes;
    if (!fdio::ReadWholeFile(QFile::encodeName(path).constData(), kMaxIconBytes, bytes)) return QIcon();
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QIcon icon;
    // An icon file may hold several pictures; one that fails to decode is skipped, and the count
    // limit ends the loop even if the reader keeps finding more.
    for (int n = 0; n < kMaxIconImages; ++n) {
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        if (!reader.jumpToNextImage()) break;
    }
    return icon;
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
    // A positive height is reduced from cell to letter size: 16 gives 16 * 3 / 4 + 1 = 13, while
    // -16 stays 16. Zero keeps the default size, as setPixelSize needs a positive value.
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
