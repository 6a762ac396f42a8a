// Paints a play window's overlay texts on its picture: white text on opaque grey boxes, in the
// picture's own pixels. The boxes keep the places the recorder's texts ask for, except that a box which
// would cover an earlier box on the same row moves right past it: the GPS texts of some languages are
// wider than the fixed places leave room for.
#pragma once

#include "recorder/render_target.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>

#include <vector>

// "Tahoma", 16 pixels times `scale`, normal weight, antialiased.
QFont OverlayFont(double scale = 1.0);

// The recorder places its texts for pictures of up to 576 lines, in a 16-pixel font. A taller picture
// (720p, 1080p) is shown as small as those in the same window, so its overlay grows with it: the scale is
// height / 576 above 576 lines and 1 below.
double OverlayScale(int pictureHeight);

// The texts where a picture of `height` lines shows them at `scale`: x in proportion, y in proportion to
// the nearer of the top and bottom edges, so that lines placed against the bottom stay there and apart.
std::vector<OverlayText> ScaleOverlayPlaces(const std::vector<OverlayText>& texts, double scale, int height);

// Gap kept between a moved box and the box it would have covered.
constexpr int kOverlayBoxGap = 4;

// The box of each text, in order.
std::vector<QRect> LayOutOverlay(const std::vector<OverlayText>& texts, const QFontMetrics& metrics);

// Paints the texts on `image`, whose pixels are picture pixels. Gives the box of each text as painted
// (in picture pixels, after scaling), or none when nothing was painted.
std::vector<QRect> PaintOverlay(QImage& image, const std::vector<OverlayText>& texts, int width, int height);
