// Calls into the map page's script. Every argument reaches the page as a JSON string value, never pasted
// into script text, so no bus number or GPS text can change what the page runs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWebEnginePage;

class MapScriptBridge {
public:
    virtual ~MapScriptBridge() = default;
    // True once a page has loaded; before that every call is dropped.
    virtual bool HasDocument() const = 0;
    // Calls the page's global function `name` with the texts of `args`, in order; false without a page.
    // The page's answer is not waited for.
    virtual bool CallScript(const QString& name, const QStringList& args = {}) = 0;
};

// The script that calls window[name](...args) when the page defines such a function; name and arguments
// are JSON literals.
QString ScriptCallText(const QString& name, const QStringList& args);

// The bridge over a web page: the page counts as loaded from its last successful load until the next
// load starts.
class WebScriptBridge : public QObject, public MapScriptBridge {
public:
    explicit WebScriptBridge(QWebEnginePage* page);
    bool HasDocument() const override { return m_bLoaded; }
    bool CallScript(const QString& name, const QStringList& args = {}) override;

private:
    QPointer<QWebEnginePage> m_page;
    bool m_bLoaded = false;
};
