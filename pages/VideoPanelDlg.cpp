/*
 * Shows decoded pictures in a grid of cells and lets the mouse select and enlarge them. Present
 * takes a picture on a play thread, draws the overlay into it, stores it under the cell's mutex
 * and queues a repaint; paintEvent then scales the stored picture on the user-interface thread.
 * The panel owns the geometry: layouts, enlarging and resizing move or hide the cells, and the
 * selection frames are painted on the panel in the gaps around them. Enlarging, restoring and
 * laying out are reported through the event callback, which ZoomMouseCallback can use to crop
 * window 0 to a quarter of its picture.
 */
#include "pages/VideoPanelDlg.h"

#include "pages/OverlayPainter.h"

#include "recorder/VideoRenderer.h"
#include "recorder/local_thread.h"
#include "settings/player_settings.h"

#include <QCursor>

#include <QMouseEvent>
#include <QPainter>


namespace {

const QColor kFrameGrey(0x80, 0x80, 0x80);
const QColor kFrameSelected(0x00, 0xFF, 0xFF);

QRect Grown(const QRect& r, int by) { return r.adjusted(-by, -by, by, by); }

}  // namespace

// ---- cell ----

CVideoCell::CVideoCell(QWidget* parent) : QWidget(parent)
{
    // The panel handles the mouse (selection, enlarging); the cell only shows pictures.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then does not erase the background, so paintEvent has to fill the whole cell itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {

// Any count other than 3 or 2 is taken as four bytes a pixel.
QImage::Format ImageFormatOf(int bytesPerPixel)
{
    return bytesPerPixel == 3 ? QImage::Format_BGR888 : bytesPerPixel == 2 ? QImage::Format_RGB16 : QImage::Format_RGB32;
}

// The picture's own pixels as an image; the image keeps the picture alive.
QImage ImageOf(const std::shared_ptr<RgbPicture>& picture)
{
    // QImage does not check the buffer's length, so one shorter than stride times height would be
    // read past its end. At stride 960 and height 240 it must hold 230400 bytes.
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->pixels.size() < size_t(picture->stride) * size_t(picture->height))
        return QImage();
    // A shared_ptr on the heap, deleted by the image's cleanup function when the last QImage
    // sharing these pixels goes. Copies of a CellPicture thus stay valid without copying pixels.
    auto* keep = new std::shared_ptr<RgbPicture>(picture);
    return QImage(picture->pixels.data(), picture->width, picture->height, picture->stride,
                  ImageFormatOf(picture->bytesPerPixel),
                  [](void* p) { delete static_cast<std::shared_ptr<RgbPicture>*>(p); }, keep);
}

}  // namespace

void CVideoCell::Present(RenderedPicture picture)
{
    // Runs on the play thread: the overlay is painted here, into the picture the renderer gave away.
    CellPicture shown;
    shown.image = ImageOf(picture.picture);
    PaintOverlay(shown.image, picture.overlay, picture.overlayWidth, picture.overlayHeight);
    shown.source = picture.source;
    shown.aspect = picture.aspect;
    shown.cellCount = picture.cellCount;
    shown.cellIndex = picture.cellIndex;
    shown.serial = picture.serial;
    {
        // The picture is built before the lock is taken, so painting the overlay does not hold up
        // a reader on the other thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        // A picture replaces the notice; a black cell (a released renderer, an idle window) keeps it.
        if (!shown.image.isNull()) m_notice.clear();
        m_newest = std::move(shown);
    }
    ++m_presented;
    // One repaint request at a time: pictures that arrive before it runs just replace the newest.
    if (!m_repaintPending.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before the repaint is asked for: a picture that arrives from here on queues
            // its own request and is not left unpainted.
            m_repaintPending = false;
            update();
        }, Qt::QueuedConnection);
}

CellPicture CVideoCell::Newest() const
{
    // The returned copy shares its pixels with m_newest, so the lock is held only briefly.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newest;
}

// Keeps the rule that a cell never holds both a notice and a picture: a text drops the picture
// here, and a picture clears the text in Present. Removing a notice therefore leaves the cell
// black until the next picture.
void CVideoCell::SetNotice(const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_notice == text) return;
        m_notice = text;
        if (!text.isEmpty()) m_newest = CellPicture{};
    }
    update();
}

QString CVideoCell::Notice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notice;
}

void CVideoCell::paintEvent(QPaintEvent*)
{
    // The two reads lock separately. If a picture arrives between them, this paint may show plain
    // black, but the repaint requested by Present follows.
    const CellPicture picture = Newest();
    const QString notice = Notice();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!notice.isEmpty()) {
        painter.setPen(QColor(0xC4, 0xC4, 0xC4));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, notice);
        return;
    }
    if (picture.image.isNull()) return;
    const RendererRect client{0, 0, width(), height()};
    const RendererRect dest = CellRect(LetterboxRect(client, picture.aspect), picture.cellCount, picture.cellIndex);
    const RendererRect& src = picture.source;
    // Cells of a very small panel can have no area, and there is nothing to scale then.
    if (dest.Width() <= 0 || dest.Height() <= 0 || src.Width() <= 0 || src.Height() <= 0) return;
    painter.drawImage(QRect(dest.left, dest.top, dest.Width(), dest.Height()), picture.image,
                      QRect(src.left, src.top, src.Width(), src.Height()));
    // Counts paints that drew a picture, not black or notice paints. A picture painted again
    // counts again, so this can exceed the number presented.
    ++m_painted;
}

void CVideoCell::showEvent(QShowEvent* event)
{
    // Kept in an atomic so that IsShown can be asked from another thread without touching the
    // widget.
    m_shown = true;
    QWidget::showEvent(event);
}

void CVideoCell::hideEvent(QHideEvent* event)
{
    m_shown = false;
    QWidget::hideEvent(event);
}

// ---- panel ----

CVideoPanelDlg::CVideoPanelDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("VideoPanel");
    setFont(QFont("Tahoma", 12));
    for (int i = 0; i < kCellCount; ++i) {
        m_cells[i] = new CVideoCell(this);
        m_cells[i]->setObjectName(QString("Cell%1").arg(1042 + i));
    }
    m_nSelected = 0;
    m_nVisibleCells = 4;
    m_bEnlarged = 0;
    DrawFrames();
}

CVideoPanelDlg::~CVideoPanelDlg() = default;

void CVideoPanelDlg::NotifyEvent(int code)
{
    if (m_eventCallback) m_eventCallback(code, m_eventUser);
}

// Lays cells out row by row with 4-pixel gaps, also along the panel's edges. Adding perRow / 2
// rounds the cell size to the nearest pixel: at width 641 and two per row, (641 - 12 + 1) / 2 =
// 315, which leaves 3 pixels at the right edge.
void CVideoPanelDlg::ArrangeGrid(unsigned count, int perRow)
{
    // Panels smaller than the gaps get empty cells rather than negative sizes.
    const int cellWidth = std::max(0, (width() - 4 * (perRow + 1) + perRow / 2) / perRow);
    const int cellHeight = std::max(0, (height() - 4 * (perRow + 1) + perRow / 2) / perRow);
    for (unsigned i = 0; i < unsigned(kCellCount); ++i) {
        if (i < count) {
            const int column = int(i) % perRow, row = int(i) / perRow;
            m_cells[i]->setGeometry(4 + column * (cellWidth + 4), 4 + row * (cellHeight + 4), cellWidth, cellHeight);
            m_cells[i]->show();
        } else {
            // The empty rectangle matters besides hiding: SelectCellAt tests geometry only, and an
            // empty one contains no point.
            m_cells[i]->setGeometry(0, 0, 0, 0);
            m_cells[i]->hide();
        }
    }
}

void CVideoPanelDlg::SetLayout(int n)
{
    // Sizes other than 1, 4 and 9 are ignored, with the layout kept and no event sent.
    const int perRow = n == 1 ? 1 : n == 4 ? 2 : n == 9 ? 3 : 0;
    if (perRow == 0) return;
    update();
    m_nLayout = unsigned(n);
    m_nVisibleCells = unsigned(n);
    ArrangeGrid(unsigned(n), perRow);
    m_nDoubleClicks = 0;
    // Sent for every accepted call, so a resize of a panel that is not enlarged reports
    // EVENT_LAYOUT too.
    NotifyEvent(EVENT_LAYOUT);
}

void CVideoPanelDlg::SelectCell(int n)
{
    // Only the low byte counts: 257 selects cell 1, while -1 becomes 255 and is refused.
    const int cell = n & 0xFF;
    if (cell >= kCellCount || !m_cells[cell]) return;
    m_nSelected = cell;
    DrawFrames();
}

CVideoCell* CVideoPanelDlg::GetCellHwnd(int n) const
{
    const int cell = n & 0xFF;
    return cell < kCellCount ? m_cells[cell] : nullptr;
}

void CVideoPanelDlg::HideAllBut(int keep)
{
    for (int i = 0; i < kCellCount; ++i) {
        if (i == keep) continue;
        m_cells[i]->setGeometry(0, 0, 0, 0);
        m_cells[i]->hide();
    }
}

void CVideoPanelDlg::ShowSingleCell(int n)
{
    const int cell = n & 0xFF;
    if (cell >= kCellCount) return;
    HideAllBut(cell);
    // Has to be the enlarged cell, because ReapplyView takes the cell to fill the panel from the
    // selection.
    m_nSelected = cell;
    // One pixel in at the left and top, three at the right and bottom.
    m_cells[cell]->setGeometry(1, 1, std::max(0, width() - 4), std::max(0, height() - 4));
    m_cells[cell]->show();
    m_bEnlarged = 1;
    NotifyEvent(EVENT_ENLARGED);
    DrawFrames();
    update();
}

// Restores the geometry for the current size and state. While enlarged it shows the selected cell,
// so a SelectCell made in that state takes effect on screen here; no event is sent on that branch.
void CVideoPanelDlg::ReapplyView()
{
    if (m_bEnlarged) {
        const int cell = GetSelectedCell();
        HideAllBut(cell);
        // Two pixels on each side leave room for the frame: in a 640 x 480 panel the cell is 636 x
        // 476, and grown by 2 it covers the panel exactly.
        m_cells[cell]->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
        m_cells[cell]->show();
    } else {
        SetLayout(int(m_nLayout));
    }
    DrawFrames();
    update();
}

void CVideoPanelDlg::RefreshLayout()
{
    // Every layout follows the panel's size, the one-cell layout included (its cell would otherwise
    // keep the old size after the page grows, e.g. in full screen).
    ReapplyView();
}

void CVideoPanelDlg::SetEventCallback(EventCallback callback, void* user)
{
    m_eventCallback = callback;
    m_eventUser = user;
}

void CVideoPanelDlg::DrawFrames()
{
    update();
}

void CVideoPanelDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int selected = GetSelectedCell();
    auto frame = [&](int i, const QColor& colour) {
        const QRect cell = m_cells[i]->geometry();
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        // Two one-pixel frames on the cell's rectangle grown by 1 and by 2 (pen on the outline).
        for (int by : {1, 2}) {
            const QRect r = Grown(cell, by);
            // A one-pixel pen makes drawRect cover one pixel more to the right and below. A 100 x
            // 80 cell grown by 1 is 102 x 82, so 101 x 81 is passed.
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
    };
    for (int i = 0; i < int(m_nVisibleCells) && i < kCellCount; ++i)
        if (i != selected && !m_cells[i]->isHidden()) frame(i, kFrameGrey);
    // After a change to a smaller layout the selected cell may be hidden; no cell then has the
    // coloured frame.
    if (selected < kCellCount && !m_cells[selected]->isHidden()) frame(selected, kFrameSelected);
}

// A point in a gap hits no cell and leaves the selection as it was.
void CVideoPanelDlg::SelectCellAt(QPoint point)
{
    for (int i = 0; i < kCellCount; ++i) {
        if (m_cells[i]->geometry().contains(point)) {
            m_nSelected = i;
            break;
        }
    }
}

void CVideoPanelDlg::OnLButtonDown(QPoint point)
{
    SelectCellAt(point);
    // Called after the selection, so the callback already sees the clicked cell as selected. The
    // codes are 0 for press, 1 for release and 2 for move.
    if (m_mouseCallback) m_mouseCallback(0, point.x(), point.y(), m_mouseUser);
    DrawFrames();
}

void CVideoPanelDlg::OnRButtonDown(QPoint point)
{
    SelectCellAt(point);
    DrawFrames();
}

void CVideoPanelDlg::OnLButtonDblClk(QPoint point)
{
    const int wasEnlarged = m_bEnlarged;
    m_bEnlarged = !m_bEnlarged;
    // Goes out after the flag is switched but before any cell moves, so a callback sees the new
    // IsEnlarged and the old geometry. The one-cell layout sends no such event.
    if (m_nLayout != 1) NotifyEvent(wasEnlarged ? EVENT_RESTORED : EVENT_ENLARGED);
    if (m_bEnlarged) {
        if (m_nLayout != 1) {
            // The cell whose rectangle, grown by 2 pixels into the gaps, holds the cursor fills the panel.
            int hit = -1, hits = 0;
            for (int i = 0; i < int(m_nVisibleCells) && i < kCellCount; ++i) {
                if (Grown(m_cells[i]->geometry(), 2).contains(point)) {
                    hit = i;
                    ++hits;
                }
            }
            // Neighbours' grown rectangles meet in the middle of a gap. The panel's outer two
            // pixels belong to none: cell 0 starts at 4, grown at 2, so a click at (1, 1) goes
            // back to the grid.
            if (hits == 1) {
                m_nSelected = hit;
                HideAllBut(hit);
                m_cells[hit]->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
                m_cells[hit]->show();
            } else {
                m_bEnlarged = 0;
                SetLayout(int(m_nLayout));
            }
        }
    } else {
        SetLayout(int(m_nLayout));
    }
    DrawFrames();
    update();
}

void CVideoPanelDlg::OnMouseMove(QPoint point)
{
    if (m_mouseCallback) m_mouseCallback(2, point.x(), point.y(), m_mouseUser);
}

void CVideoPanelDlg::OnLButtonUp(QPoint point)
{
    if (m_mouseCallback) m_mouseCallback(1, point.x(), point.y(), m_mouseUser);
}

void CVideoPanelDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
    else if (event->button() == Qt::RightButton) OnRButtonDown(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void CVideoPanelDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The left button must not reach the base class, whose default handler calls mousePressEvent
    // and would run OnLButtonDown again. A right double-click does go that way and counts as a
    // press.
    if (event->button() == Qt::LeftButton) OnLButtonDblClk(event->position().toPoint());
    else QWidget::mouseDoubleClickEvent(event);
}

void CVideoPanelDlg::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void CVideoPanelDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonUp(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void CVideoPanelDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RefreshLayout();
}

// ---- zoom of window 0 ----

void ZoomWindowZero(int code, QPoint cursor, QSize panel)
{
    LocalThread* lt = GetLocalThread(0);
    if (g_nVideoMode == 0 || !lt) return;
    if (code == CVideoPanelDlg::EVENT_RESTORED) {
        lt->ResetCrop();
    } else if (code == CVideoPanelDlg::EVENT_ENLARGED) {
        // Numbers the quarters 0 to 3: 1 is added for the right half, 2 for the lower half. In a
        // 640 x 480 panel the cursor at (400, 300) gives 3.
        const int quarter = (cursor.x() >= panel.width() / 2 ? 1 : 0) + (cursor.y() >= panel.height() / 2 ? 2 : 0);
        uint32_t pictureWidth = 0, pictureHeight = 0;
        lt->GetRendererPicture(&pictureWidth, &pictureHeight, nullptr);
        const int w = int(pictureWidth), h = int(pictureHeight);
        // For quarter 3 of a 352 x 288 picture, left is 176 and top 144, so the crop runs from
        // there to (352, 288).
        const int left = (quarter % 2) * w / 2, top = (quarter / 2) * h / 2;
        lt->SetCrop(left, top, left + w / 2, top + h / 2);
    }
}

void ZoomMouseCallback(int code, void* panel)
{
    const auto* p = static_cast<const CVideoPanelDlg*>(panel);
    if (!p) return;
    // The event callback carries no point, so the cursor is read at the time of the call and
    // mapped into the panel.
    ZoomWindowZero(code, p->mapFromGlobal(QCursor::pos()), p->size());
}
