// A check for screenshots in every language: each shown text control shows its whole text on one line with
// a few pixels to spare, and no other shown control of the same parent lies over it or touches it.
// Header-only, for the gui and e2e tests.
#pragma once

#include "controls/SkinButton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace fixture {

inline QString Name(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
}

// Pixels a text keeps free before the edge of its control (on each side of a button's centred text), and
// between a text control and the next control on its row.
constexpr int kTextMargin = 4;

// The width the widget needs to show its whole text on one line: for a button with its margin inside; a
// label or check box keeps its margin from the next control (below).
inline int NeededWidth(const QWidget* w)
{
    if (auto* skinned = qobject_cast<const CSkinButton*>(w)) return skinned->TextWidth() + 2 * kTextMargin;
    if (qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w)) return w->sizeHint().width();
    if (auto* button = qobject_cast<const QPushButton*>(w))
        return button->fontMetrics().horizontalAdvance(button->text()) + 2 * kTextMargin;
    return 0;
}

// A label that breaks its text onto more lines than one.
inline bool Wraps(const QWidget* w)
{
    auto* label = qobject_cast<const QLabel*>(w);
    if (!label || !label->wordWrap() || label->text().isEmpty()) return false;
    if (label->objectName().startsWith(QLatin1String("qt_msgbox"))) return false;  // a box's message may run on
    return label->heightForWidth(label->width()) > label->fontMetrics().lineSpacing() * 3 / 2 + 2 * label->margin();
}

// Every shown text control under `root`: its text fits, and no other shown control of the same parent
// lies over it. Backgrounds (bars, group frames, the page area) are not controls.
inline void CheckTexts(QWidget* root, const char* where)
{
    SCOPED_TRACE(where);
    QList<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w) ||
            w->inherits("QDateTimeEdit"))
            controls << w;
    }
    for (QWidget* w : controls) {
        const bool hasText = (qobject_cast<QAbstractButton*>(w) && !static_cast<QAbstractButton*>(w)->text().isEmpty()) ||
                             (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty());
        if (hasText && !w->inherits("CStretchBitmapButton")) {
            EXPECT_LE(NeededWidth(w), w->width())
                << Name(w).toStdString() << " is too narrow for its text with a margin of " << kTextMargin;
            EXPECT_FALSE(Wraps(w)) << Name(w).toStdString() << " wraps its text";
        }
        if (w->inherits("CStretchBitmapButton") || w->inherits("CXPGroupBox")) continue;
        for (QWidget* other : controls) {
            if (other == w || other->parentWidget() != w->parentWidget()) continue;
            if (other->inherits("CStretchBitmapButton") || other->inherits("CXPGroupBox")) continue;
            if (!hasText) continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << Name(other).toStdString() << " lies over " << Name(w).toStdString();
            // On one row, a label's or check box's text keeps its margin from the control beside it.
            const QRect a = w->geometry(), b = other->geometry();
            const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
            const bool ownMargin = qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w);
            if (ownMargin && sameRow && !a.intersects(b)) {
                const int gap = b.left() > a.right() ? b.left() - a.right() - 1 : a.left() - b.right() - 1;
                EXPECT_GE(gap + w->width() - NeededWidth(w), kTextMargin)
                    << Name(other).toStdString() << " touches the text of " << Name(w).toStdString();
            }
        }
    }
}

}  // namespace fixture
