// What a play window's renderer hands to the screen. The engine cannot know the panel's widgets, so a
// panel cell implements RenderTarget; the renderer calls it from the play thread and the cell paints the
// newest picture on the user-interface thread. Pictures are never queued: a new one replaces the last.
#pragma once

#include <QImage>

#include <cstdint>

// A rectangle in integer pixels; right and bottom are exclusive.
struct RendererRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const RendererRect&) const = default;
};

// One converted picture and how to place it in the cell.
struct RenderedPicture {
    QImage image;                // the whole picture, overlay already painted
    RendererRect source;         // crop rectangle, picture pixels
    int aspect = 0;              // AspectMode: 0 fill, 1 letterbox 4:3, 2 letterbox 16:9
    unsigned cellCount = 1;      // 1, 4, 9 or 16
    uint8_t cellIndex = 0;
    uint64_t serial = 0;         // counts pictures handed over by the renderer
};

class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    // Thread-safe. A hidden target gets no pictures.
    virtual bool IsShown() const = 0;
    // Thread-safe. Keeps the picture as the newest one and schedules a repaint.
    virtual void Present(RenderedPicture picture) = 0;
};
