// A bar behind a group of buttons: one bitmap stretched over the whole control, optionally framed.
#pragma once

#include <QImage>
#include <QPushButton>

class CStretchBitmapButton : public QPushButton {
    Q_OBJECT
public:
    explicit CStretchBitmapButton(bool frame, QWidget* parent = nullptr);

    // Loads bitmap resource `id`; false when there is none (nothing is drawn then).
    bool SetBitmap(int id);
    void SetBitmapImage(const QImage& image) { m_bitmap = image; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_bitmap;
    bool m_bFrame;
};
