// The one QApplication of a gui test program and the event pumping its tests wait with. Header-only,
// so that the fixture library itself stays free of Qt Widgets.
#pragma once

#include "platform/web_engine_sandbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>

#include <errno.h>  // program_invocation_name
#include <functional>
#include <unistd.h>

namespace fixture {

// Made on first use and never destroyed: Qt's exit routines crash when it goes away at program end.
inline QApplication& App()
{
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    static QApplication* app = [] {
        websandbox::PrepareForUser(::geteuid());  // as the player's main does, before the application object
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the map page's web view needs it
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Pumps events until `done` holds or `ms` have passed; the last word of `done`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Pumps events for `ms`.
inline void Pump(int ms)
{
    WaitFor([] { return false; }, ms);
}

// A left click as the user makes it: press and release at `at` (widget co-ordinates; the centre when
// not given), delivered to the widget itself. False when the widget is not on the screen, where no user
// could click it.
inline bool Click(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    if (!widget || !widget->isVisible()) return false;
    const QPointF p = at == QPoint(-1, -1) ? QPointF(widget->rect().center()) : QPointF(at);
    QMouseEvent press(QEvent::MouseButtonPress, p, widget->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, widget->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    return true;
}

}  // namespace fixture
