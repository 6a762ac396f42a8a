// Hot keys: while registered, the listed keys (pressed without modifiers) are taken by an application
// event filter before the focused widget sees them, and reported by id. Unlike system-wide hot keys they
// only act inside this program, and the owner registers them only while they should act.
#pragma once

#include <QObject>

#include <functional>
#include <map>

class QKeyEvent;

class HotKeys : public QObject {
public:
    using Handler = std::function<void(int id)>;

    explicit HotKeys(Handler handler, QObject* parent = nullptr);
    ~HotKeys() override;

    // Registers `key` (a Qt::Key) under `id`; registering an id again replaces its key.
    void Register(int id, int key);
    void Unregister(int id);
    void UnregisterAll();
    bool IsRegistered(int id) const { return m_keys.count(id) != 0; }
    // True when some registered hot key is `event`'s key: filters that take keys leave it to the hot key.
    static bool Claims(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateFilter();
    bool Wants(const QKeyEvent& event) const;

    Handler m_handler;
    std::map<int, int> m_keys;  // id -> key
    bool m_installed = false;
};
