// A check for screenshots in every language: each shown text control shows its whole text, and no other
// shown control of the same parent lies over it. Header-only, for the gui and e2e tests.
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

// The width the widget needs to show its whole text.
inline int NeededWidth(const QWidget* w)
{
    if (auto* skinned = qobject_cast<const CSkinButton*>(w)) {
        const QRect text = skinned->TextBounds();
        return skinned->rect().contains(text) ? text.width() : std::max(text.width(), skinned->width() + 1);
    }
    if (qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w)) return w->sizeHint().width();
    if (auto* button = qobject_cast<const QPushButton*>(w))
        return button->fontMetrics().horizontalAdvance(button->text()) + 4;
    return 0;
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
            EXPECT_LE(NeededWidth(w), w->width()) << Name(w).toStdString() << " is too narrow for its text";
        }
        if (w->inherits("CStretchBitmapButton") || w->inherits("CXPGroupBox")) continue;
        for (QWidget* other : controls) {
            if (other == w || other->parentWidget() != w->parentWidget()) continue;
            if (other->inherits("CStretchBitmapButton") || other->inherits("CXPGroupBox")) continue;
            if (!hasText) continue;
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << Name(other).toStdString() << " lies over " << Name(w).toStdString();
        }
    }
}

}  // namespace fixture
