// What the map page says it shows (its kalvoMapState(): the points drawn, the track, the centre), asked
// through the page's script bridge. Header-only, so that the fixture library stays free of Qt WebEngine.
#pragma once

#include "tests/support/qt_app.h"

#include <QVariant>
#include <QVariantMap>
#include <QWebEnginePage>

namespace fixture {

// The page's state; empty when the page has not answered within `ms`.
inline QVariantMap MapPageState(QWebEnginePage* page, int ms)
{
    QVariantMap state;
    bool done = false;
    page->runJavaScript("kalvoMapState()", [&](const QVariant& v) {
        state = v.toMap();
        done = true;
    });
    WaitFor([&] { return done; }, ms);
    return state;
}

}  // namespace fixture
