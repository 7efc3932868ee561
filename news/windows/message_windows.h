// The news window's single-message windows: TFrmNewsDetail shows a body as plain text,
// TFrmNewsDetailHtm as HTML (the session's own detail windows are qdx/windows'). Both are top-level windows of their own (own task-bar button, centred, at least
// 200 by 200), close on Esc and free themselves when closed. The HTML window writes the
// body to a file with a unique name in the private viewing folder (NewsViewFolder) and
// shows that file through TNewsBrowser, which loads nothing from the network; the file
// goes when the window does, the folder when the program ends.
//
// OpenMessageWindow picks the window by the body: HTML for a text that opens with an
// <html> tag (in any case, after blanks), plain otherwise.
//
// Main thread only.
#pragma once

#include <QTemporaryFile>
#include <QWidget>

#include <string>

class QAction;
class TNewsBrowser;

// The frame both windows share: the viewer and its popup ("Copy", "Select all", "Word
// wrap").
class TMessageWindow : public QWidget {
    Q_OBJECT

public:
    TNewsBrowser& Viewer() { return *viewer_; }
    QAction* ItpCopy = nullptr;
    QAction* ItpSelectAll = nullptr;
    QAction* ItpWordWrap = nullptr;

protected:
    TMessageWindow(const QString& caption, QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;

    TNewsBrowser* viewer_ = nullptr;
};

class TFrmNewsDetail : public TMessageWindow {
    Q_OBJECT

public:
    TFrmNewsDetail(const QString& caption, const QFont& font, const std::string& text, QWidget* parent = nullptr);
};

class TFrmNewsDetailHtm : public TMessageWindow {
    Q_OBJECT

public:
    TFrmNewsDetailHtm(const QString& caption, const std::string& html, QWidget* parent = nullptr);
    // The file the body was written to; empty when it could not be written.
    QString FileName() const { return file_.fileName(); }

private:
    QTemporaryFile file_;
};

bool LooksLikeHtml(const std::string& text);
// Opens the window that suits the body, shown; it frees itself when closed.
TMessageWindow* OpenMessageWindow(const std::string& caption, const QFont& font, const std::string& text,
                                  QWidget* parent);
