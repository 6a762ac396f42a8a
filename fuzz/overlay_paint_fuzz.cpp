// The overlay painter with hostile texts and places: the texts of a window's slots laid out and painted
// on a picture, off screen. The first input byte picks the picture (352x288, 704x576, 1280x720 or a
// 1920x1080 one); then each text is a place (two little-endian 16-bit values, x and y) and a length byte
// followed by that many UTF-16 units, at most 27 texts.
// Properties: every text gets a box of the font's height; no box covers an earlier one on its row from
// the right (the moved boxes keep clear of each other); painting keeps the picture's size and format and
// never writes outside it (AddressSanitizer watches the pixels).
#include "fuzz/fuzz_support.h"
#include "pages/OverlayPainter.h"
#include "platform/little_endian.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using fuzzsupport::Check;

constexpr int kMostTexts = 27;  // a window's overlay slots

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192) return 0;
    // One application for the process, never destroyed: the fonts outlive every input and the exit.
    static QGuiApplication* app = nullptr;
    if (!app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_overlay_paint";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
        // The font library's remarks on hostile scripts ("OpenType support missing ...") come by the
        // dozen per input: written out they cost more than the painting. A fatal message still ends the run.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtFatalMsg) return;
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::abort();
        });
    }
    static const int kSizes[4][2] = {{352, 288}, {704, 576}, {1280, 720}, {1920, 1080}};
    const int width = kSizes[data[0] & 3][0], height = kSizes[data[0] & 3][1];

    std::vector<OverlayText> texts;
    for (size_t at = 1; at + 5 <= size && texts.size() < size_t(kMostTexts);) {
        OverlayText t;
        t.x = le::u16(data + at);
        t.y = le::u16(data + at + 2);
        const size_t units = std::min<size_t>(data[at + 4], (size - at - 5) / 2);
        at += 5;
        for (size_t i = 0; i < units; ++i, at += 2) t.text.push_back(char16_t(le::u16(data + at)));
        texts.push_back(std::move(t));
    }

    // One picture and one font measure per size for the whole run: a 1080-line picture made afresh per
    // input costs more than the painting.
    static QImage images[4];
    static std::optional<QFontMetrics> metricsOf[4];
    QImage& image = images[data[0] & 3];
    if (image.isNull()) image = QImage(width, height, QImage::Format_RGB32);
    std::optional<QFontMetrics>& metrics = metricsOf[data[0] & 3];
    if (!metrics) metrics.emplace(OverlayFont(OverlayScale(height)));

    // The boxes the painter laid the texts out in, as it painted them (measuring them again here would
    // double the cost of every input).
    const std::vector<QRect> boxes = PaintOverlay(image, texts, width, height);
    Check(boxes.size() == texts.size(), "a box for every text");
    for (size_t i = 0; i < boxes.size(); ++i) {
        Check(boxes[i].height() == metrics->height(), "a box is one line high");
        for (size_t j = 0; j < i; ++j) {
            const bool sameRow = boxes[i].top() <= boxes[j].bottom() && boxes[j].top() <= boxes[i].bottom();
            Check(!(sameRow && boxes[i].intersects(boxes[j]) && boxes[i].left() >= boxes[j].left()),
                  "a box keeps clear of the earlier ones on its row");
        }
    }
    Check(image.width() == width && image.height() == height && image.format() == QImage::Format_RGB32,
          "painting keeps the picture");
    return 0;
}
