#include "news/windows/news_browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

TNewsBrowser::TNewsBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (MayOpen(url) && OpenLink()) OpenLink()(url);
    });
}

std::function<void(const QUrl&)>& TNewsBrowser::OpenLink() {
    static std::function<void(const QUrl&)> open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return open;
}

bool TNewsBrowser::MayOpen(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool TNewsBrowser::MayLoad(const QUrl& url) {
    const QString folder = NewsViewFolder();
    if (folder.isEmpty() || !url.isLocalFile()) return false;
    // The canonical path, so that ".." or a link cannot lead out of the folder.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return !path.isEmpty() && path.startsWith(QDir(folder).canonicalPath() + '/');
}

QVariant TNewsBrowser::loadResource(int type, const QUrl& name) {
    // Relative names resolve against the shown file, as QTextBrowser would resolve them.
    const QUrl resolved = source().isValid() ? source().resolved(name) : name;
    if (!MayLoad(resolved)) {
        refused_.insert(resolved);
        return {};
    }
    return QTextBrowser::loadResource(type, resolved);
}

QString NewsViewFolder() {
    // Removed with its files when the program ends (static destruction).
    static QTemporaryDir folder(QDir::tempPath() + "/vorn-news-XXXXXX");
    return folder.isValid() ? folder.path() : QString();
}
