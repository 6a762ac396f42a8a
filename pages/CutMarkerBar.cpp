/*
 * Keeps the bar's items in a list, renders them into a back buffer and copies that buffer to the
 * screen on paint. List positions carry meaning: 0 is taken as the background, 1 and 2 as the
 * begin and end markers, while the test for a complete range goes by item id, so items must be
 * added in that order with matching ids. The menu commands and a new time range change the items
 * first and then call Redraw, which sorts, renders and requests a paint. SetTimeRange has no
 * effect until SetEnabled(true) was called.
 */
#include "pages/CutMarkerBar.h"

#include "pages/SkinSliderCtrl.h"
#include "platform/qt/messages.h"
#include "settings/LangText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QToolTip>

#include <algorithm>

CCutMarkerBar::CCutMarkerBar(QWidget* parent) : QWidget(parent)
{
    setObjectName("cutMarkerBar");
    // Qt no longer clears the widget before painting, so paintEvent has to cover every pixel; the
    // back buffer, kept at the widget's size, does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CCutMarkerBar::AddItem(const CutBarItem& item)
{
    if (FindItem(item.id)) return false;
    CutBarItem copy = item;
    // The z-order equals the list position, so sorting later leaves the markers at positions 1 and
    // 2. Growing the list can invalidate pointers obtained earlier from FindItem.
    copy.zOrder = int(m_items.size());
    m_items.push_back(copy);
    return true;
}

// Changes only the flag; the bar looks the same until Redraw is called. False means no item has
// that id.
bool CCutMarkerBar::ShowItem(int id, bool visible)
{
    for (CutBarItem& item : m_items) {
        if (item.id != id) continue;
        item.visible = visible;
        return true;
    }
    return false;
}

const CutBarItem* CCutMarkerBar::FindItem(int id) const
{
    for (const CutBarItem& item : m_items)
        if (item.id == id) return &item;
    return nullptr;
}

CutBarItem* CCutMarkerBar::ItemAt(int position)
{
    return position >= 0 && position < int(m_items.size()) ? &m_items[size_t(position)] : nullptr;
}

void CCutMarkerBar::SortItems()
{
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const CutBarItem& a, const CutBarItem& b) { return a.zOrder < b.zOrder; });
}

void CCutMarkerBar::Redraw()
{
    SortItems();
    RenderBackBuffer();
    update();
}

void CCutMarkerBar::UseSystemBackground(bool on, bool redraw)
{
    m_bSystemBackground = on;
    if (on) {
        // A dialog's surface has the Button colour, other parents get Base. The colour is a copy,
        // which is why changeEvent calls this again when the palette changes.
        const bool dialogParent = qobject_cast<QDialog*>(parentWidget()) != nullptr;
        m_background = palette().color(dialogParent ? QPalette::Button : QPalette::Base);
    } else {
        m_background = QColor(0, 0, 0);
    }
    if (redraw) Redraw();
}

void CCutMarkerBar::SetBackgroundColor(QColor colour, bool redraw)
{
    m_bSystemBackground = false;
    m_background = colour;
    if (redraw) Redraw();
}

int32_t CCutMarkerBar::GetItemTime(int position) const
{
    if (m_items.empty() || position < 0 || position >= int(m_items.size())) return 0;
    return m_items[size_t(position)].time;
}

int CCutMarkerBar::GetItemCell(int position) const
{
    if (position < 0 || position >= int(m_items.size())) return -1;
    return m_items[size_t(position)].cell;
}

bool CCutMarkerBar::BothMarksPlaced() const
{
    const CutBarItem* begin = FindItem(ID_BEGIN);
    const CutBarItem* end = FindItem(ID_END);
    return begin && end && begin->visible && end->visible;
}

QString CCutMarkerBar::OffsetText(int32_t time) const
{
    // Widened to 64 bits because the base is unsigned and the time signed. Times before the base
    // show as 00:00:00; an offset of 3725 s gives 01:02:05.
    const int64_t offset = std::max<int64_t>(0, int64_t(time) - int64_t(m_timeBase));
    return QString::asprintf("%02d:%02d:%02d", int(offset / 3600), int(offset / 60 % 60), int(offset % 60));
}

int CCutMarkerBar::XOfTime(int32_t time, int markerWidth) const
{
    QRect channel = rect();
    if (m_host.slider) {
        const QRect c = m_host.slider->ChannelRect();
        // The slider is a different widget, so its channel goes through screen coordinates into
        // the bar's own; only the horizontal extent is used.
        const QPoint left = mapFromGlobal(m_host.slider->mapToGlobal(c.topLeft()));
        channel = QRect(left.x(), 0, c.width(), height());
    }
    // Without a positive length, as before the first SetTimeRange, the marker sits at the
    // channel's left end; this also keeps the division below from dividing by zero.
    if (m_timeLength <= 0) return channel.left() - markerWidth / 2;
    const int64_t offset = std::clamp<int64_t>(int64_t(time) - int64_t(m_timeBase), 0, m_timeLength);
    // Example: channel left 10, width 720, range 3600 s, marker 12 px wide. A time 1800 s after
    // the base gives 10 + 360 - 6 = 364, so the marker's centre lies on the time.
    return channel.left() + int(offset * channel.width() / m_timeLength) - markerWidth / 2;
}

void CCutMarkerBar::PlaceMarkersByTime()
{
    // Starts at 1 because the background keeps its place.
    for (size_t i = 1; i < m_items.size(); ++i) {
        CutBarItem& item = m_items[i];
        if (item.time == 0) continue;  // not placed
        item.x = XOfTime(item.time, item.bitmap.width());
        item.text = OffsetText(item.time);
    }
}

void CCutMarkerBar::SetTimeRange(uint32_t base, int32_t length)
{
    if (!m_bEnabled) return;
    m_timeBase = base;
    m_timeLength = length;
    PlaceMarkersByTime();
    Redraw();
}

void CCutMarkerBar::OnAddPoint()
{
    if (!m_host.isAnyWindowPlaying || !m_host.isAnyWindowPlaying()) return;
    CutBarItem* marker = nullptr;
    // The first hidden marker is taken, begin before end: one call sets the begin, the next the
    // end, and a further one does nothing until the marks are cancelled.
    for (int position : {int(kBeginPosition), int(kEndPosition)}) {
        CutBarItem* item = ItemAt(position);
        if (item && !item->visible) {
            marker = item;
            break;
        }
    }
    if (!marker) return;
    marker->time = int32_t(m_host.currentTime ? m_host.currentTime() : 0);
    marker->cell = m_host.selectedCell ? m_host.selectedCell() : -1;
    marker->text = OffsetText(marker->time);
    // Centred on the thumb, where the user sees the current time.
    if (m_host.slider) {
        const QRect thumb = m_host.slider->GetThumbRect();
        const QPoint centre = mapFromGlobal(m_host.slider->mapToGlobal(thumb.center()));
        // This x holds until the next resize or time range, when PlaceMarkersByTime computes it
        // anew from the stored time.
        marker->x = centre.x() - marker->bitmap.width() / 2;
    } else {
        marker->x = XOfTime(marker->time, marker->bitmap.width());
    }
    marker->visible = true;
    Redraw();
}

void CCutMarkerBar::OnBackUp()
{
    // Tested again here because the menu runs this handler queued, after its entries were enabled.
    // The message carries no range; GetItemTime and GetItemCell give it.
    if (BothMarksPlaced()) SendMessage(m_host.owner, WM_CUT_BACKUP_RECORD, 0, 0);
}

void CCutMarkerBar::OnBackUpAvi()
{
    if (BothMarksPlaced()) SendMessage(m_host.owner, WM_CUT_BACKUP_AVI, 0, 0);
}

void CCutMarkerBar::OnCancelMarks()
{
    for (int position : {int(kBeginPosition), int(kEndPosition)}) {
        if (CutBarItem* item = ItemAt(position)) {
            item->visible = false;
            // Time 0 makes PlaceMarkersByTime skip the marker, and being hidden makes it available
            // to OnAddPoint again.
            item->time = 0;
            item->cell = -1;
        }
    }
    Redraw();
}

QMenu* CCutMarkerBar::MakeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName("cutBarMenu");
    const bool both = BothMarksPlaced();
    struct Entry {
        int id;
        const char* key;
        void (CCutMarkerBar::*handler)();
        bool enabled;
    };
    const Entry entries[] = {
        {ID_ADD_POINT, "Menu_BeginCut", &CCutMarkerBar::OnAddPoint, !both},
        {ID_BACKUP, "Menu_BackUp", &CCutMarkerBar::OnBackUp, both},
        {ID_BACKUP_AVI, "Menu_BackUp_AVI", &CCutMarkerBar::OnBackUpAvi, both},
        {ID_CANCEL, "Menu_ExitPt", &CCutMarkerBar::OnCancelMarks, true},
    };
    for (const Entry& e : entries) {
        QAction* action = menu->addAction(GetLangText(e.key));
        action->setData(e.id);
        action->setEnabled(e.enabled);
        // Queued: the handler runs after the menu has closed (a save opens dialogs of its own).
        connect(action, &QAction::triggered, this, [this, handler = e.handler] { (this->*handler)(); },
                Qt::QueuedConnection);
    }
    return menu;
}

void CCutMarkerBar::contextMenuEvent(QContextMenuEvent* event)
{
    if (!parentWidget()) return;
    QMenu* menu = MakeContextMenu();
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void CCutMarkerBar::mousePressEvent(QMouseEvent* event)
{
    if (!m_items.empty()) Redraw();
    QWidget::mousePressEvent(event);
}

void CCutMarkerBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_items.empty()) Redraw();
    QWidget::mouseReleaseEvent(event);
}

void CCutMarkerBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceMarkersByTime();
    Redraw();
}

void CCutMarkerBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_bSystemBackground) UseSystemBackground(true, true);
}

QString CCutMarkerBar::ToolTipAt(QPoint point) const
{
    // With three items this visits 2, then 1, and stops before the background at 0. The whole
    // bitmap rectangle counts as a hit, including pixels of the key colour.
    for (size_t i = m_items.size(); i-- > 1;) {  // the markers, topmost first
        const CutBarItem& item = m_items[i];
        if (item.visible && QRect(QPoint(item.x, item.y), item.bitmap.size()).contains(point)) return item.text;
    }
    return QString();
}

bool CCutMarkerBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        // An empty text takes down a tooltip left over from a marker the pointer has since moved
        // off.
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void CCutMarkerBar::DrawItem(QImage& target, CutBarItem& item) const
{
    if (item.bitmap.isNull()) return;
    QPainter p(&target);
    // Drawn as is when no key pixel is set or it lies outside the bitmap, since reading its colour
    // would then be invalid.
    if (!item.transparent || item.keyX < 0 || !item.bitmap.valid(item.keyX, item.keyY)) {
        p.drawImage(item.x, item.y, item.bitmap);
        return;
    }
    // Every pixel of the key colour leaves what lies below.
    item.keyColour = item.bitmap.pixel(item.keyX, item.keyY);
    // ARGB32 gives each pixel one QRgb with alpha, which the row cast needs. Colours are compared
    // without alpha, and a match becomes 0, fully transparent.
    QImage keyed = item.bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (item.keyColour & 0xFFFFFF)) row[x] = 0;
    }
    p.drawImage(item.x, item.y, keyed);
}

void CCutMarkerBar::RenderBackBuffer()
{
    // At least 1 x 1, because an empty QImage is null and cannot be painted on.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    m_backBuffer = QImage(size, QImage::Format_RGB32);
    m_backBuffer.fill(m_background);
    // List order is painting order, so a later item covers an earlier one; Redraw sorts before
    // coming here.
    for (CutBarItem& item : m_items)
        if (item.visible) DrawItem(m_backBuffer, item);
}

void CCutMarkerBar::paintEvent(QPaintEvent*)
{
    // Catches a paint that arrives before the buffer was rendered at the current size.
    if (m_backBuffer.size() != size()) RenderBackBuffer();
    QPainter p(this);
    p.drawImage(0, 0, m_backBuffer);
}
