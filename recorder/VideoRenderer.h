// Puts one decoded 4:2:0 picture into one play window. The play thread converts the picture into a
// picture-sized RGB picture, asks the overlay callback for the texts to draw on it, and hands both to
// the window's render target (a panel cell), which paints the texts and shows the newest picture
// letterboxed. Free of any toolkit.
#pragma once

#include "recorder/render_target.h"

#include <cstdint>
#include <memory>
#include <vector>

class Yv12ToRgb;

enum AspectMode { ASPECT_FILL = 0, ASPECT_4_3 = 1, ASPECT_16_9 = 2 };

// 0 packed YUY2 (not drawn), 1 RGB 32 bits, 2 planar YV12 (what the play routines ask for),
// 3 RGB 24 bits, 4 RGB 5-6-5 in a little-endian 16-bit word.
enum VideoPixelType { PIXEL_YUY2 = 0, PIXEL_RGB32 = 1, PIXEL_YV12 = 2, PIXEL_RGB24 = 3, PIXEL_RGB565 = 4 };

// The overlay callback: adds the texts to draw on the picture (picture->overlay and its box limits)
// for the user value.
using VideoDrawCallback = int (*)(RenderedPicture* picture, intptr_t user);

class CVideoRenderer {
public:
    CVideoRenderer();
    virtual ~CVideoRenderer();
    CVideoRenderer(const CVideoRenderer&) = delete;
    CVideoRenderer& operator=(const CVideoRenderer&) = delete;

    // 0 (and released) when the window is null; 1 otherwise.
    int Init(int pixelType, RenderTarget* window, uint32_t width, uint32_t height);
    // Frees the picture buffers; size, window, crop and callback stay.
    void Release();
    // 1 when the picture was handed to the window, 0 when not (no or hidden window, pixel type 0,
    // a missing plane). Cr must start width*height and Cb width*height*5/4 bytes after Y for the
    // table conversion of types 1, 3 and 4.
    int Draw(const uint8_t* y, const uint8_t* cr, const uint8_t* cb, uint32_t width, uint32_t height,
             int aspect);
    int SetDrawCallback(VideoDrawCallback callback, intptr_t user);
    void SetCrop(int left, int top, int right, int bottom);
    void ResetCrop();

    RendererRect Crop() const { return m_crop; }
    uint32_t PictureWidth() const { return m_width; }
    uint32_t PictureHeight() const { return m_height; }
    int PixelType() const { return m_pixelType; }
    RenderTarget* Window() const { return m_window; }
    const std::vector<uint8_t>& RgbBuffer() const { return m_rgb; }
    int LastAspect() const { return m_lastAspect; }

private:
    std::shared_ptr<RgbPicture> NextPicture();
    bool ConvertInto(RgbPicture& picture, const uint8_t* y, const uint8_t* cr, const uint8_t* cb);

    VideoDrawCallback m_callback = nullptr;
    intptr_t m_user = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    RenderTarget* m_window = nullptr;
    unsigned m_cellCount = 1;
    uint8_t m_cellIndex = 0;
    RendererRect m_crop;
    int m_aspect = ASPECT_FILL;
    int m_lastAspect = ASPECT_FILL;
    int m_pixelType = PIXEL_YV12;
    std::vector<uint8_t> m_rgb;  // table conversion target of types 1, 3 and 4
    // A few picture-sized pictures used in turn, so that converting the next picture never writes into
    // one the cell still holds.
    std::shared_ptr<RgbPicture> m_pictures[3];
    std::unique_ptr<Yv12ToRgb> m_converter;
    uint64_t m_serial = 0;
};

// Letterbox of a rectangle for an aspect mode (integer arithmetic): the picture keeps 4:3 or 16:9 and is
// centred; aspect 0 and unknown modes give the whole rectangle.
RendererRect LetterboxRect(const RendererRect& r, int aspect);
// The cell `index` (row by row) of a 1x1, 2x2, 3x3 or 4x4 split for cell counts 1, 4, 9, 16 (other
// counts: 1).
RendererRect CellRect(const RendererRect& r, unsigned cellCount, unsigned cellIndex);

// Table conversion of a whole YV12 block into pixels of type 1 (B, G, R, 0), 3 (B, G, R) or 4 (5-6-5
// word); other types write nothing. `out` holds width * height * bytes per pixel.
void ConvertYuvToRgb(const uint8_t* picture, uint8_t* out, uint32_t width, uint32_t height, int pixelType);
// Bytes per pixel of the table conversion for a pixel type; 0 for types it does not produce.
int BytesPerPixel(int pixelType);
