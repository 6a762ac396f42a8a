// A slider that tells its owner when the mouse lets go of it and when it loses the keyboard focus.
#pragma once

#include <QSlider>

class CNotifySliderCtrl : public QSlider {
    Q_OBJECT
public:
    explicit CNotifySliderCtrl(Qt::Orientation orientation, QWidget* parent = nullptr) : QSlider(orientation, parent) {}

signals:
    void released();    // WM_SLIDER_RELEASED
    void focusLost();   // WM_SLIDER_KILLFOCUS

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QSlider::mouseReleaseEvent(event);
        emit released();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QSlider::focusOutEvent(event);
        emit focusLost();
    }
};
