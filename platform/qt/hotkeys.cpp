#include "platform/qt/hotkeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <set>

namespace {
std::set<const HotKeys*>& Installed()
{
    static std::set<const HotKeys*> installed;  // UI thread only
    return installed;
}
}  // namespace

HotKeys::HotKeys(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {}

HotKeys::~HotKeys() { UnregisterAll(); }

void HotKeys::Register(int id, int key)
{
    m_keys[id] = key;
    UpdateFilter();
}

void HotKeys::Unregister(int id)
{
    m_keys.erase(id);
    UpdateFilter();
}

void HotKeys::UnregisterAll()
{
    m_keys.clear();
    UpdateFilter();
}

void HotKeys::UpdateFilter()
{
    auto* app = QCoreApplication::instance();
    if (!app) return;
    if (!m_keys.empty() && !m_installed) {
        app->installEventFilter(this);
        m_installed = true;
        Installed().insert(this);
    } else if (m_keys.empty() && m_installed) {
        app->removeEventFilter(this);
        m_installed = false;
        Installed().erase(this);
    }
}

bool HotKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The application filter sees a key before the focused widget does. A ShortcutOverride for one of our
    // keys is claimed so that no shortcut of a widget takes it first.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!Wants(*key)) return false;
    for (const auto& [id, k] : m_keys) {
        if (key->key() != k) continue;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_handler(id);  // held keys repeat, as system hot keys do
        return true;
    }
    return false;
}

bool HotKeys::Wants(const QKeyEvent& event) const
{
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    for (const auto& entry : m_keys)
        if (entry.second == event.key()) return true;
    return false;
}

bool HotKeys::Claims(const QKeyEvent& event)
{
    for (const HotKeys* hotKeys : Installed())
        if (hotKeys->Wants(event)) return true;
    return false;
}
