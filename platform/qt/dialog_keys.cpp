#include "platform/qt/dialog_keys.h"

#include <QKeyEvent>

bool SwallowDialogKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Alt: event->accept(); return true;
    default: return false;
    }
}
