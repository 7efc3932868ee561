// TNewsBrowser: the text viewer every news body is shown in (the body pane and both
// message windows). Bodies come from the server and are outside input: the viewer loads
// nothing by itself except files inside the private viewing folder (no network, no other
// local file), runs no scripts (QTextBrowser has none), and follows a link only when the
// user clicks it, by handing web and mail links to the desktop's browser.
//
// NewsViewFolder: the private temporary folder (mode 0700) that bodies are written to
// for viewing, created on first use and removed with its files when the program ends.
//
// Main thread only.
#pragma once

#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

class TNewsBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit TNewsBrowser(QWidget* parent = nullptr);

    // How a clicked link is opened; by default the desktop's handler. Tests replace it.
    static std::function<void(const QUrl&)>& OpenLink();
    // Whether a link may leave the program when clicked: web and mail links only.
    static bool MayOpen(const QUrl& url);
    // Whether the viewer may load a resource: a local file inside the viewing folder.
    static bool MayLoad(const QUrl& url);

    // The resources refused so far (the document may ask for one many times).
    const QSet<QUrl>& RefusedLoads() const { return refused_; }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    QSet<QUrl> refused_;
};

// The private folder for bodies written for viewing; empty when it cannot be made.
QString NewsViewFolder();
