/*
 * Paints button icons and the slider and cut bar bitmaps with QPainter and hands them out by
 * resource number. An icon request is looked up in a table that gives the glyph and its lit or
 * resting state, then drawn as vector shapes in a 24-unit box. A bitmap request picks its drawing
 * routine in a switch, and numbers not drawn here go on to the skin loader. Both paths share one
 * mutex-guarded cache, so a picture is painted on its first request and copied from the cache
 * afterwards.
 */
#include "pages/PlaybackImages.h"

#include "controls/SkinBitmaps.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <map>
#include <mutex>

namespace {

// The button glyphs. Each has an "out" icon (grey, at rest) and an "in" icon (bright, under the mouse or
// pressed), so hovering lights the glyph up against the dark bar.
enum class Glyph { Open, Play, Pause, Stop, Step, Snap, Fast, Slow, Cut, CutOn, Screen, Setting, Normal, Map,
                   // Cut and CutOn are the exception to the pairs: each has a single table entry,
                   // and both entries are lit.
                   GSensor, Equalizer, Sound, WndNum };

struct IconEntry {
    int id;
    Glyph glyph;
    bool in;
};

// The state cannot be worked out from the number: 199 is the lit WndNum and 200 the resting one,
// the reverse of the other pairs, and the numbering has gaps. A new icon therefore needs its own
// row, with an id not yet used, because the lookup takes the first match.
constexpr IconEntry kIcons[] = {
    {147, Glyph::Open, false},     {148, Glyph::Open, true},      {149, Glyph::Play, false},
    {150, Glyph::Play, true},      {151, Glyph::Pause, false},    {153, Glyph::Pause, true},
    {154, Glyph::Stop, false},     {155, Glyph::Stop, true},      {156, Glyph::Step, false},
    {157, Glyph::Step, true},      {158, Glyph::Snap, false},     {159, Glyph::Snap, true},
    {160, Glyph::Fast, false},     {161, Glyph::Fast, true},      {162, Glyph::Slow, false},
    {163, Glyph::Slow, true},      {171, Glyph::Normal, false},   {172, Glyph::Normal, true},
    {177, Glyph::Cut, true},       {178, Glyph::CutOn, true},     {184, Glyph::Setting, false},
    {185, Glyph::Setting, true},   {186, Glyph::Screen, false},   {187, Glyph::Screen, true},
    {193, Glyph::Map, false},      {194, Glyph::Map, true},       {199, Glyph::WndNum, true},
    {200, Glyph::WndNum, false},   {211, Glyph::GSensor, false},  {212, Glyph::GSensor, true},
    {215, Glyph::Equalizer, false}, {216, Glyph::Equalizer, true}, {219, Glyph::Sound, false},
    {220, Glyph::Sound, true},
};

// The triangle fills the box x, y, w, h with its tip halfway down one side. For Play, (8, 5, 11,
// 14) gives the corners (8, 5), (19, 12) and (8, 19).
QPolygonF Triangle(qreal x, qreal y, qreal w, qreal h, bool pointsRight)
{
    if (pointsRight) return QPolygonF({QPointF(x, y), QPointF(x + w, y + h / 2), QPointF(x, y + h)});
    return QPolygonF({QPointF(x + w, y), QPointF(x, y + h / 2), QPointF(x + w, y + h)});
}

// Draws `glyph` in a 24 x 24 box.
void DrawGlyph(QPainter& p, Glyph glyph, QColor c)
{
    // Filled shapes rely on this state, no outline and a solid brush. The cases made of strokes
    // switch to the line pen and drop the brush, or their ellipses and rectangles would come out
    // filled.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPen line(c, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case Glyph::Play: p.drawPolygon(Triangle(8, 5, 11, 14, true)); break;
    case Glyph::Pause:
        p.drawRect(QRectF(7, 5, 4, 14));
        p.drawRect(QRectF(14, 5, 4, 14));
        break;
    case Glyph::Stop: p.drawRect(QRectF(6, 6, 12, 12)); break;
    case Glyph::Step:
        p.drawPolygon(Triangle(6, 5, 10, 14, true));
        p.drawRect(QRectF(16, 5, 3, 14));
        break;
    case Glyph::Fast:
        p.drawPolygon(Triangle(3, 6, 9, 12, true));
        p.drawPolygon(Triangle(12, 6, 9, 12, true));
        break;
    case Glyph::Slow:
        p.drawPolygon(Triangle(3, 6, 9, 12, false));
        p.drawPolygon(Triangle(12, 6, 9, 12, false));
        break;
    case Glyph::Normal:
        p.setFont(QFont("DejaVu Sans", 8, QFont::Bold));
        // Text is drawn with the pen, so the NoPen set above would leave the label invisible.
        p.setPen(c);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, "1x");
        break;
    case Glyph::Cut:
    case Glyph::CutOn:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4, 14, 6, 6));
        p.drawEllipse(QRectF(14, 14, 6, 6));
        p.drawLine(QPointF(9, 15), QPointF(17, 4));
        p.drawLine(QPointF(15, 15), QPointF(7, 4));
        // The bar lies below the scissor handles, which end at y = 20, and keeps its blue whatever
        // colour the glyph has.
        if (glyph == Glyph::CutOn) p.fillRect(QRectF(2, 21, 20, 2), QColor(0x4C, 0xC2, 0xFF));
        break;
    case Glyph::Screen:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        for (QPointF corner : {QPointF(4, 4), QPointF(20, 4), QPointF(4, 20), QPointF(20, 20)}) {
            // Both arms run from the corner towards the middle: (20, 4) gets dx = -5 and dy = 5,
            // so its lines end at (15, 4) and (20, 9).
            const qreal dx = corner.x() < 12 ? 5 : -5, dy = corner.y() < 12 ? 5 : -5;
            p.drawLine(corner, corner + QPointF(dx, 0));
            p.drawLine(corner, corner + QPointF(0, dy));
        }
        break;
    case Glyph::Setting:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(4, 6, 16, 12));
        p.drawLine(QPointF(9, 10), QPointF(15, 10));
        p.drawLine(QPointF(9, 14), QPointF(15, 14));
        break;
    case Glyph::Map: {
        QPainterPath pin;
        pin.addEllipse(QRectF(7, 3, 10, 10));
        p.drawPath(pin);
        p.drawPolygon(QPolygonF({QPointF(8, 10), QPointF(16, 10), QPointF(12, 21)}));
        // The hole in the pin is opaque dark paint over the head, not a transparent gap, so it has
        // to be drawn last.
        p.setBrush(QColor(0x47, 0x45, 0x44));
        p.drawEllipse(QRectF(10, 6, 4, 4));
        break;
    }
    case Glyph::Snap:
        p.drawRoundedRect(QRectF(3, 7, 18, 12), 2, 2);
        p.drawRect(QRectF(8, 5, 8, 3));
        p.setBrush(QColor(0x47, 0x45, 0x44));
        p.drawEllipse(QRectF(8.5, 9.5, 7, 7));
        break;
    case Glyph::Sound:
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(7, 9), QPointF(12, 4), QPointF(12, 20), QPointF(7, 15),
                                 QPointF(3, 15)}));
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree from three o'clock, so this spans -60 to
        // +60 degrees and bulges away from the speaker.
        p.drawArc(QRectF(10, 7, 8, 10), -60 * 16, 120 * 16);
        p.drawArc(QRectF(10, 4, 12, 16), -60 * 16, 120 * 16);
        break;
    case Glyph::Equalizer:
        // Bars stand on the common base line y = 18: even ones are 7 high and start at y = 11, odd
        // ones are 12 high and start at y = 6.
        for (int i = 0; i < 4; ++i) p.drawRect(QRectF(4 + i * 4.5, 18 - (i % 2 ? 12 : 7), 3, i % 2 ? 12 : 7));
        break;
    case Glyph::GSensor:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(3, 16), QPointF(8, 10));
        p.drawLine(QPointF(8, 10), QPointF(12, 18));
        p.drawLine(QPointF(12, 18), QPointF(16, 6));
        p.drawLine(QPointF(16, 6), QPointF(21, 14));
        break;
    case Glyph::WndNum:
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 2; ++col) p.drawRect(QRectF(5 + col * 8, 5 + r * 8, 6, 6));
        break;
    case Glyph::Open:
        // Drawn in a 24 x 24 box; the caller scales the open icon to 36 x 36.
        p.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(9, 7), QPointF(11, 9), QPointF(20, 9), QPointF(20, 19),
                                 QPointF(3, 19)}));
        p.setBrush(QColor(0x47, 0x45, 0x44));
        p.drawPolygon(Triangle(10, 11, 5, 6, true));
        break;
    }
}

QImage DrawIcon(const IconEntry& e)
{
    const int size = e.glyph == Glyph::Open ? 36 : 24;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Glyph coordinates stay in the 24-unit box at either size; for Open the factor is 36 / 24 =
    // 1.5, which also widens the strokes.
    p.scale(size / 24.0, size / 24.0);
    if (e.in) {
        // A soft halo behind the bright glyph.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4C, 0xC2, 0xFF, 60));
        p.drawEllipse(QRectF(1, 1, 22, 22));
    }
    DrawGlyph(p, e.glyph, e.in ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xB4, 0xB4, 0xB4));
    return image;
}

// The channel: a groove 6 pixels high in an 18-pixel band; 146 (played) is lit, 144 (remaining) dark.
QImage DrawChannel(bool played)
{
    QImage image(2000, 18, QImage::Format_RGB32);
    image.fill(QColor(0x44, 0x45, 0x47));
    QPainter p(&image);
    // Gradient points are image coordinates, so 6 and 12 must follow the filled rectangle below if
    // the groove is moved.
    QLinearGradient g(0, 6, 0, 12);
    g.setColorAt(0, played ? QColor(0x7F, 0xD6, 0xFF) : QColor(0x22, 0x22, 0x22));
    g.setColorAt(1, played ? QColor(0x1E, 0x8C, 0xD2) : QColor(0x3A, 0x3A, 0x3A));
    p.fillRect(QRect(0, 6, 2000, 6), g);
    p.setPen(QColor(0x18, 0x18, 0x18));
    p.drawLine(0, 5, 1999, 5);
    return image;
}

// Three frames of 6 x 12 side by side: normal, mouse over, pressed.
QImage DrawThumb()
{
    QImage image(18, 12, QImage::Format_RGB32);
    const QColor faces[3] = {QColor(0xC8, 0xC8, 0xC8), QColor(0xFF, 0xFF, 0xFF), QColor(0x4C, 0xC2, 0xFF)};
    QPainter p(&image);
    for (int i = 0; i < 3; ++i) {
        const QRect frame(i * 6, 0, 6, 12);
        p.fillRect(frame, QColor(0x20, 0x20, 0x20));
        // Shrinking by one pixel on each side leaves a 4 x 10 face inside a dark border.
        p.fillRect(frame.adjusted(1, 1, -1, -1), faces[i]);
    }
    return image;
}

// The cut bar's strip: the page's colour with a faint groove where the marks go.
QImage DrawCutBarStrip()
{
    QImage image(2000, 20, QImage::Format_RGB32);
    image.fill(QColor(0x44, 0x45, 0x47));
    QPainter p(&image);
    p.fillRect(QRect(0, 4, 2000, 2), QColor(0x30, 0x31, 0x33));
    return image;
}

// A cut marker: an amber pointer on the key colour (71, 71, 71), which the bar leaves out.
QImage DrawCutMarker()
{
    // This format has no transparency, hence the key colour. Antialiasing stays off so that no
    // edge pixel becomes a blend with the key colour, which would no longer match it.
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(QColor(71, 71, 71));
    QPainter p(&image);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setBrush(QColor(0xFF, 0xB0, 0x20));
    const QPoint tip[] = {QPoint(2, 2), QPoint(9, 2), QPoint(9, 5), QPoint(6, 9), QPoint(5, 9), QPoint(2, 5)};
    p.drawPolygon(tip, 6);
    return image;
}

// Guards g_cache. Entries are never removed, so the map grows only with the number of different
// pictures asked for.
std::mutex g_cacheMutex;
std::map<int, QImage> g_cache;

// The lock is held while make runs, so two threads cannot paint the same picture twice. For the
// same reason make must not call Cached itself: the mutex is not recursive. The returned QImage
// shares its pixels with the entry until someone changes it, and then Qt gives the changed one its
// own copy.
template <class Make>
QImage Cached(int key, Make make)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(key);
    if (it == g_cache.end()) it = g_cache.emplace(key, make()).first;
    return it->second;
}

}  // namespace

QImage LoadPageBitmap(int id)
{
    switch (id) {
    case 144: return Cached(id, [] { return DrawChannel(false); });
    case 145: return Cached(id, [] { return DrawThumb(); });
    case 146: return Cached(id, [] { return DrawChannel(true); });
    case 175: return Cached(id, [] { return DrawCutBarStrip(); });
    case 176: return Cached(id, [] { return DrawCutMarker(); });
    // Passed on without an entry in this cache and without taking its lock.
    default: return LoadSkinBitmap(id);
    }
}

QImage LoadPageIcon(int id)
{
    // Icons are cached under the negated number, so icon 147 is stored as -147 and cannot collide
    // with a bitmap of the same number. Capturing the row by reference is fine because the table
    // is static and the lambda runs before Cached returns.
    for (const IconEntry& e : kIcons)
        if (e.id == id) return Cached(-id, [&e] { return DrawIcon(e); });
    // An unknown number gives a null image, which is not cached.
    return QImage();
}
