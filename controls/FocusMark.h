// Where the keyboard focus is, on the controls that paint themselves: a dotted frame in the skin's light
// text grey, inset from the control's edge, which shows on the dark faces and on the highlighted one alike.
#pragma once

#include <QRect>

class QPainter;

void DrawFocusMark(QPainter& painter, const QRect& control);
