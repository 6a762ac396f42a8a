/*
 * Builds each script call as one self-contained expression and hands it to the web page, following
 * the page's load signals to know whether a call can be made.
 */
#include "pages/MapScriptBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEnginePage>

QString ScriptCallText(const QString& name, const QStringList& args)
{
    // [name, [args...]] as one JSON array: strings escaped by the JSON writer, never by us.
    QJsonArray arguments;
    for (const QString& a : args) arguments.append(a);
    const QJsonArray call{name, arguments};
    const QString json = QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact));
    // A missing function gives undefined instead of a script error. The text put in for %1 is not
    // searched again, so a "%1" inside an argument stays as it is.
    return QStringLiteral("(function (c) { var f = window[c[0]]; "
                          "return typeof f === 'function' ? f.apply(null, c[1]) : undefined; })(%1);")
        .arg(json);
}

WebScriptBridge::WebScriptBridge(QWebEnginePage* page) : m_page(page)
{
    connect(page, &QWebEnginePage::loadStarted, this, [this] { m_bLoaded = false; });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) { m_bLoaded = ok; });
}

bool WebScriptBridge::CallScript(const QString& name, const QStringList& args)
{
    // A dropped call is not queued: whatever is sent during a load must be sent again by the
    // caller.
    if (!m_bLoaded || !m_page) return false;
    m_page->runJavaScript(ScriptCallText(name, args));
    return true;
}
