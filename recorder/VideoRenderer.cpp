/*
 * Converts decoded planar pictures to RGB and presents them to a render target, with the rectangle
 * arithmetic for aspect and grid cells alongside. Draw re-initialises on a size change, takes a
 * picture nobody else holds from NextPicture, fills it through ConvertInto, lets the callback add
 * overlay data and passes it on with crop, cell and serial number. Planar input goes through the
 * library converter first, and the table conversion serves the RGB pixel types and the sizes that
 * converter refuses. Init has to supply a window before Draw can show anything, and it also resets
 * the crop.
 */
#include "recorder/VideoRenderer.h"

#include "platform/yv12_to_rgb.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Pictures beyond this size are refused rather than allocated (a corrupt stream can claim anything).
constexpr uint32_t kMaxPictureSide = 4096;

// ITU-R 601 studio-range conversion in 10-bit fixed point, indexed by the sample value.
struct YuvTables {
    std::array<int32_t, 256> luma, crToRed, crToGreen, cbToGreen, cbToBlue;
};

// Each factor is scaled by 1024, which the shift in Clamp255 takes out again. For luma 235 the
// entry is 1192 * 219 = 261048, and with neutral chroma (128, whose entries are 0) that gives 254.
constexpr YuvTables MakeYuvTables()
{
    YuvTables t{};
    for (int i = 0; i < 256; ++i) {
        t.luma[i] = 1192 * (i - 16);
        t.crToRed[i] = 1187 * (i - 128);
        t.crToGreen[i] = 833 * (i - 128);
        t.cbToGreen[i] = 389 * (i - 128);
        t.cbToBlue[i] = 2066 * (i - 128);
    }
    return t;
}

// Built at compile time, so threads can share it without locking or start-up order concerns.
constexpr YuvTables g_anYuvTable = MakeYuvTables();

// Sums can leave the byte range on both sides: luma 255 alone gives 278 and is cut to 255, while
// luma below 16 gives a negative value and becomes 0.
inline uint8_t Clamp255(int32_t v)
{
    v >>= 10;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Bytes per pixel of the pictures handed to the target: planar pictures become 32-bit ones.
int PictureBytesPerPixel(int pixelType)
{
    return pixelType == PIXEL_YV12 ? 4 : BytesPerPixel(pixelType);
}

}  // namespace

int BytesPerPixel(int pixelType)
{
    switch (pixelType) {
    case PIXEL_RGB32: return 4;
    case PIXEL_RGB24: return 3;
    case PIXEL_RGB565: return 2;
    default: return 0;
    }
}

void ConvertYuvToRgb(const uint8_t* picture, uint8_t* out, uint32_t width, uint32_t height, int pixelType)
{
    const int bpp = BytesPerPixel(pixelType);
    // Nothing is written for these inputs. The bpp test also means that the default case of the
    // switch below is reached by PIXEL_RGB565 alone.
    if (!picture || !out || bpp == 0 || width == 0 || height == 0) return;
    const uint32_t chromaWidth = width / 2;
    const uint32_t chromaHeight = height / 2;
    const uint8_t* crPlane = picture + size_t(width) * height;
    // Cr takes a quarter of the luma size, so Cb starts at five quarters: for 352 x 288, Cr is at
    // 101376 and Cb at 126720.
    const uint8_t* cbPlane = picture + size_t(width) * height * 5 / 4;
    const YuvTables& t = g_anYuvTable;

    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* luma = picture + size_t(row) * width;
        // Odd sizes have no chroma sample for the last column or row: the nearest one serves.
        const bool hasChroma = chromaWidth > 0 && chromaHeight > 0;
        // With height 5 there are two chroma rows, so luma row 4 asks for chroma row 2 and gets
        // row 1. A picture one sample wide or high has no chroma at all; hasChroma then keeps the
        // subtraction from wrapping, and the picture comes out grey.
        const uint32_t chromaRow = std::min(row / 2, hasChroma ? chromaHeight - 1 : 0);
        const uint8_t* cr = crPlane + size_t(chromaRow) * chromaWidth;
        const uint8_t* cb = cbPlane + size_t(chromaRow) * chromaWidth;
        uint8_t* dst = out + size_t(row) * width * bpp;
        for (uint32_t x = 0; x < width; ++x) {
            int32_t red = t.luma[luma[x]], green = red, blue = red;
            if (hasChroma) {
                const uint32_t cx = std::min(x / 2, chromaWidth - 1);
                red += t.crToRed[cr[cx]];
                green -= t.cbToGreen[cb[cx]] + t.crToGreen[cr[cx]];
                blue += t.cbToBlue[cb[cx]];
            }
            const uint8_t r = Clamp255(red), g = Clamp255(green), b = Clamp255(blue);
            switch (pixelType) {
            case PIXEL_RGB32:
                dst[0] = b; dst[1] = g; dst[2] = r; dst[3] = 0;
                break;
            case PIXEL_RGB24:
                dst[0] = b; dst[1] = g; dst[2] = r;
                break;
            default: {
                // Keeps the top 5, 6 and 5 bits. Red 255, green 128, blue 8 gives 0xF800 | 0x0400
                // | 0x0001 = 0xFC01, stored as bytes 01, FC.
                const uint16_t word = uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
                dst[0] = uint8_t(word);
                dst[1] = uint8_t(word >> 8);
                break;
            }
            }
            dst += bpp;
        }
    }
}

RendererRect LetterboxRect(const RendererRect& r, int aspect)
{
    int num = 0, den = 0;
    if (aspect == ASPECT_4_3) { num = 4; den = 3; }
    else if (aspect == ASPECT_16_9) { num = 16; den = 9; }
    else return r;
    const int w = r.Width(), h = r.Height();
    RendererRect out = r;
    // Cross-multiplied to compare the shapes without fractions. At 4:3 a 640 x 400 rectangle has
    // 1600 < 1920, so it is too wide: the width becomes 533 and the left edge moves in by 53. At
    // 16:9 a 640 x 480 one is too tall and gets height 360 with 60 above and below.
    if (num * h < den * w) {
        const int width = num * h / den;
        out.left = r.left + (w - width) / 2;
        out.right = out.left + width;
    } else if (den * w < num * h) {
        const int height = den * w / num;
        out.top = r.top + (h - height) / 2;
        out.bottom = out.top + height;
    }
    return out;
}

RendererRect CellRect(const RendererRect& r, unsigned cellCount, unsigned cellIndex)
{
    // The index is not checked against the count. Of 9 cells, index 5 is column 2, row 1.
    const unsigned n = cellCount == 4 ? 2 : cellCount == 9 ? 3 : cellCount == 16 ? 4 : 1;
    const int column = int(cellIndex % n), row = int(cellIndex / n);
    // Division drops the remainder: 641 pixels in two columns give 320 each, and the last pixel
    // belongs to no cell.
    const int cellWidth = r.Width() / int(n), cellHeight = r.Height() / int(n);
    RendererRect out;
    out.left = r.left + column * cellWidth;
    out.top = r.top + row * cellHeight;
    out.right = out.left + cellWidth;
    out.bottom = out.top + cellHeight;
    return out;
}

// Defined here because the header only declares Yv12ToRgb, and the unique_ptr member needs the
// complete type.
CVideoRenderer::CVideoRenderer() = default;

CVideoRenderer::~CVideoRenderer()
{
    Release();
    m_width = m_height = 0;
    m_window = nullptr;
}

int CVideoRenderer::Init(int pixelType, RenderTarget* window, uint32_t width, uint32_t height)
{
    // A null window frees the buffers but leaves the stored window, size and pixel type unchanged.
    if (!window) {
        Release();
        return 0;
    }
    m_window = window;
    m_width = width;
    m_height = height;
    m_pixelType = pixelType;
    ResetCrop();
    m_rgb.clear();
    const int bpp = BytesPerPixel(pixelType);
    // For PIXEL_YV12 bpp is 0 and m_rgb stays empty, since that type is converted straight into
    // the presented picture.
    if (bpp > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide)
        m_rgb.assign(size_t(width) * height * bpp, 0);
    return 1;
}

void CVideoRenderer::Release()
{
    // Drops only this renderer's references; a picture the cell still holds lives on until the
    // cell lets go.
    for (auto& picture : m_pictures) picture.reset();
    m_converter.reset();
    m_rgb.clear();
    m_rgb.shrink_to_fit();
}

int CVideoRenderer::SetDrawCallback(VideoDrawCallback callback, intptr_t user)
{
    m_callback = callback;
    m_user = user;
    return 1;
}

void CVideoRenderer::SetCrop(int left, int top, int right, int bottom)
{
    m_crop.left = std::max(left, 0);
    m_crop.top = std::max(top, 0);
    // The cast turns a negative edge into a huge value, so right = -1 ends up as the full width.
    m_crop.right = int(std::min(uint32_t(right), m_width));
    m_crop.bottom = int(std::min(uint32_t(bottom), m_height));
}

void CVideoRenderer::ResetCrop()
{
    m_crop = RendererRect{0, 0, int(m_width), int(m_height)};
}

std::shared_ptr<RgbPicture> CVideoRenderer::NextPicture()
{
    const int w = int(m_width), h = int(m_height), bpp = PictureBytesPerPixel(m_pixelType);
    // A count of 1 means that only m_pictures refers to the picture, so overwriting it cannot
    // disturb what is being shown.
    for (auto& picture : m_pictures)
        if (picture && picture.use_count() == 1 && picture->width == w && picture->height == h &&
            picture->bytesPerPixel == bpp)
            return picture;
    // Every picture is still held by the cell (or has another size): make a fresh one in the oldest slot.
    auto fresh = std::make_shared<RgbPicture>();
    fresh->width = w;
    fresh->height = h;
    fresh->bytesPerPixel = bpp;
    fresh->stride = w * bpp;
    fresh->pixels.assign(size_t(fresh->stride) * size_t(h), 0);
    m_pictures[m_serial % std::size(m_pictures)] = fresh;
    return fresh;
}

bool CVideoRenderer::ConvertInto(RgbPicture& picture, const uint8_t* y, const uint8_t* cr, const uint8_t* cb)
{
    const int w = int(m_width), h = int(m_height);
    if (m_pixelType == PIXEL_YV12) {
        if (!m_converter) m_converter = std::make_unique<Yv12ToRgb>();
        if (m_converter->Convert(y, cr, cb, w, h, picture.pixels.data(), picture.stride)) return true;
        // Sizes the converter refuses go through the tables, which read only the block from Y on.
        ConvertYuvToRgb(y, picture.pixels.data(), m_width, m_height, PIXEL_RGB32);
        return true;
    }
    const int bpp = BytesPerPixel(m_pixelType);
    // After a Release without a new Init m_rgb is empty, so the table types fail here instead of
    // writing past its end.
    if (m_rgb.size() != size_t(w) * h * bpp) return false;
    ConvertYuvToRgb(y, m_rgb.data(), m_width, m_height, m_pixelType);
    std::memcpy(picture.pixels.data(), m_rgb.data(), m_rgb.size());
    return true;
}

int CVideoRenderer::Draw(const uint8_t* y, const uint8_t* cr, const uint8_t* cb, uint32_t width,
                         uint32_t height, int aspect)
{
    m_aspect = aspect;
    if (width != m_width || height != m_height) {
        Release();
        // Init also puts the crop back to the whole new picture, so a crop set earlier does not
        // survive a size change.
        Init(m_pixelType, m_window, width, height);
    }
    if (!m_window || !m_window->IsShown()) return 0;
    if (m_pixelType != PIXEL_YV12 && BytesPerPixel(m_pixelType) == 0) return 0;
    if (!y || !cr || !cb || m_width == 0 || m_height == 0) return 0;
    if (m_width > kMaxPictureSide || m_height > kMaxPictureSide) return 0;

    std::shared_ptr<RgbPicture> converted = NextPicture();
    if (!ConvertInto(*converted, y, cr, cb)) return 0;
    // The cell fills its background on every paint, so a changed aspect mode clears the old bars.
    if (m_aspect != m_lastAspect) m_lastAspect = m_aspect;
    RenderedPicture picture;
    picture.picture = std::move(converted);
    picture.overlayWidth = int(m_width);
    picture.overlayHeight = int(m_height);
    // Called before the crop, aspect, cell and serial fields are filled in: the callback cannot
    // rely on them, and values it puts there are overwritten.
    if (m_callback) m_callback(&picture, m_user);
    picture.source = m_crop;
    picture.aspect = m_aspect;
    picture.cellCount = m_cellCount;
    picture.cellIndex = m_cellIndex;
    // The first presented picture gets 1; refused pictures use up no number.
    picture.serial = ++m_serial;
    m_window->Present(std::move(picture));
    return 1;
}
