// What a play window's renderer hands to the screen. The engine cannot know the panel's widgets, so a
// panel cell implements RenderTarget; the renderer calls it from the play thread and the cell paints the
// newest picture, with its overlay texts, on the user-interface thread. Pictures are never queued: a new
// one replaces the last. Nothing here depends on a toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A converted picture. Pixels are 4 bytes (blue, green, red, 0), 3 bytes (blue, green, red) or a 2-byte
// little-endian 5-6-5 word; rows are `stride` bytes apart.
struct RgbPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    int bytesPerPixel = 4;
    std::vector<uint8_t> pixels;
};

// One overlay text, drawn with its top-left corner at (x, y) in picture pixels.
struct OverlayText {
    int x = 0;
    int y = 0;
    std::u16string text;
};

// One picture and how to place it in the cell.
struct RenderedPicture {
    // The whole picture without the overlay; null: nothing to show (the cell goes black). The renderer
    // never writes into a picture while someone else holds it, so the target may paint on it.
    std::shared_ptr<RgbPicture> picture;
    std::vector<OverlayText> overlay;   // painted over the picture, in order
    int overlayWidth = 0;               // the text boxes end at the record's picture size
    int overlayHeight = 0;
    RendererRect source;                // crop rectangle, picture pixels
    int aspect = 0;                     // AspectMode: 0 fill, 1 letterbox 4:3, 2 letterbox 16:9
    unsigned cellCount = 1;             // 1, 4, 9 or 16
    uint8_t cellIndex = 0;
    uint64_t serial = 0;                // counts pictures handed over by the renderer
};

class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    // Thread-safe. A hidden target gets no pictures.
    virtual bool IsShown() const = 0;
    // Thread-safe. Keeps the picture as the newest one and schedules a repaint.
    virtual void Present(RenderedPicture picture) = 0;
};
