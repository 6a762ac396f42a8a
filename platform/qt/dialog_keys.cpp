/*
 * Takes chosen keys away from a root widget and its descendants through an event filter on the
 * whole application. A key event must pass the widget test, then the caller's predicate, and must
 * not be claimed by HotKeys; a press that gets through goes to the optional callback, and the
 * widget never receives it.
 */
#include "platform/qt/dialog_keys.h"

#include "platform/qt/hotkeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

// An application filter sees a key before the widget it is sent to; it acts only for widgets inside its root.
class KeyTaker : public QObject {
public:
    KeyTaker(QWidget* root, std::function<bool(const QKeyEvent&)> isOurs, std::function<void(const QKeyEvent&)> onPress)
        : QObject(root), m_root(root), m_isOurs(std::move(isOurs)), m_onPress(std::move(onPress))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
        if (!watched->isWidgetType() || !m_root) return false;
        auto* target = static_cast<QWidget*>(watched);
        // isAncestorOf stops at window boundaries, so keys sent to a separate dialog opened from
        // the root are left alone.
        if (target != m_root && !m_root->isAncestorOf(target)) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!m_isOurs(*key) || HotKeys::Claims(*key)) return false;
        if (type == QEvent::ShortcutOverride) key->accept();  // the widget "wants" it, so no shortcut fires
        if (type == QEvent::KeyPress && m_onPress) m_onPress(*key);
        // Releases are swallowed as well, so the widget does not get one without its press.
        return true;
    }

private:
    QPointer<QWidget> m_root;
    std::function<bool(const QKeyEvent&)> m_isOurs;
    std::function<void(const QKeyEvent&)> m_onPress;
};

}  // namespace

bool IsDialogKey(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Alt: return true;
    default: return false;
    }
}

void TakeKeysBefore(QWidget* root, std::function<bool(const QKeyEvent&)> isOurs,
                    std::function<void(const QKeyEvent&)> onPress)
{
    if (!root || !QCoreApplication::instance()) return;
    // The root owns the filter as its QObject parent, so it is deleted with the root.
    new KeyTaker(root, std::move(isOurs), std::move(onPress));
}

void FilterDialogKeys(QWidget* root)
{
    TakeKeysBefore(root, IsDialogKey);
}
