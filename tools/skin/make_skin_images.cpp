// Draws the player's skin images (button strips, bars, icon) into controls/images/. Run by hand when a
// picture changes; the PNGs are committed and compiled into the program as resources.
//   c++ -std=c++20 -fPIC make_skin_images.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/mkskin
//   QT_QPA_PLATFORM=offscreen /tmp/mkskin controls/images
// Magenta (255, 0, 255) marks pixels that let the window behind show through.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

namespace {

const QColor kKey(255, 0, 255);

struct Look {
    QColor top, bottom, line;
};

// One state image: a rounded button of the given look, with key-coloured corners.
void DrawButton(QPainter& p, QRect r, const Look& look)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, kKey);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, look.top);
    g.setColorAt(1, look.bottom);
    QRect inner = r.adjusted(0, 0, -1, -1);
    p.setPen(look.line);
    p.setBrush(g);
    p.drawRect(inner);
    // Knock out the four corner pixels: a slightly rounded outline once the key colour is transparent.
    for (QPoint c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) p.fillRect(QRect(c, QSize(1, 1)), kKey);
    // A thin gloss line under the top edge.
    p.setPen(look.top.lighter(130));
    p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
}

QImage Strip(int width, int height, int count)
{
    const Look looks[5] = {
        {QColor(0x3c, 0x3c, 0x3e), QColor(0x1c, 0x1c, 0x1e), QColor(0x5a, 0x5a, 0x5c)},  // normal
        {QColor(0x55, 0x55, 0x58), QColor(0x2a, 0x2a, 0x2d), QColor(0x8a, 0x8a, 0x8c)},  // hover
        {QColor(0x2a, 0x2a, 0x2a), QColor(0x22, 0x22, 0x22), QColor(0x38, 0x38, 0x38)},  // disabled
        {QColor(0xe0, 0x6a, 0x1e), QColor(0x8a, 0x34, 0x08), QColor(0xf0, 0x90, 0x50)},  // pressed, selected
        {QColor(0x3c, 0x3c, 0x3e), QColor(0x1c, 0x1c, 0x1e), QColor(0x5a, 0x5a, 0x5c)},  // unused
    };
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    int w = width / count;
    for (int k = 0; k < count; ++k) DrawButton(p, QRect(k * w, 0, w, height), looks[k]);
    return img;
}

QImage Bar(int width, int height, QColor top, QColor bottom)
{
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.setPen(QColor(0x50, 0x50, 0x52));
    p.drawLine(0, height - 1, width - 1, height - 1);
    return img;
}

QImage Icon()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x20, 0x20, 0x22));
    p.setPen(QPen(QColor(0xe0, 0x6a, 0x1e), 2));
    p.drawRoundedRect(QRectF(2, 6, 28, 20), 4, 4);
    p.setBrush(QColor(0xe0, 0x6a, 0x1e));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(13, 11), QPointF(21, 16), QPointF(13, 21)}));
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString out = argc > 1 ? argv[1] : ".";
    bool ok = Strip(380, 28, 5).save(out + "/bitmap139.png") && Strip(470, 22, 5).save(out + "/bitmap142.png") &&
              Strip(360, 36, 5).save(out + "/bitmap143.png") &&
              Bar(440, 33, QColor(0x2e, 0x2e, 0x30), QColor(0x08, 0x08, 0x08)).save(out + "/bitmap140.png") &&
              Bar(440, 45, QColor(0x26, 0x26, 0x28), QColor(0x0c, 0x0c, 0x0c)).save(out + "/bitmap141.png") &&
              Icon().save(out + "/icon132.png");
    if (!ok) std::fprintf(stderr, "could not write the images into %s\n", qPrintable(out));
    return ok ? 0 : 1;
}
