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

// "Tahoma", 16 pixels, normal weight, antialiased.
QFont OverlayFont();

// Gap kept between a moved box and the box it would have covered.
constexpr int kOverlayBoxGap = 4;

// The box of each text, in order.
std::vector<QRect> LayOutOverlay(const std::vector<OverlayText>& texts, const QFontMetrics& metrics);

// Paints the texts on `image`, whose pixels are picture pixels.
void PaintOverlay(QImage& image, const std::vector<OverlayText>& texts, int width, int height);
