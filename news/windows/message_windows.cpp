/*
 * Builds the top-level windows that show one message body, either as plain text or as HTML loaded
 * from a file. TMessageWindow holds the shared frame: a TNewsBrowser that fills the window, plus
 * three popup actions that each subclass wires up as it needs. OpenMessageWindow uses
 * LooksLikeHtml to choose the subclass, shows the window and returns it. Each window deletes
 * itself when closed, so the returned pointer is only good while the window is open.
 */
#include "news/windows/message_windows.h"

#include <QAction>
#include <QKeyEvent>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

#include "news/windows/news_browser.h"

namespace {

constexpr int kSmallestSide = 200;

// Adding the action to the viewer is what puts it in the viewer's actions popup, in the order of
// the calls.
QAction* PopupAction(QWidget* owner, const char* name, const char* text) {
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    owner->addAction(action);
    return action;
}

}  // namespace

TMessageWindow::TMessageWindow(const QString& caption, QWidget* parent) : QWidget(parent, Qt::Window) {
    // Closing deletes the window, so no owner has to.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    setMinimumSize(kSmallestSide, kSmallestSide);
    resize(480, 360);
    viewer_ = new TNewsBrowser(this);
    viewer_->setObjectName("EdtBody");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(viewer_);

    viewer_->setContextMenuPolicy(Qt::ActionsContextMenu);
    ItpCopy = PopupAction(viewer_, "ItpCopy", "Copy");
    ItpSelectAll = PopupAction(viewer_, "ItpSelectAll", "Select all");
    ItpWordWrap = PopupAction(viewer_, "ItpWordWrap", "Word wrap");
    ItpWordWrap->setCheckable(true);
    // Centred on the parent's screen; with no parent the window keeps its default position.
    if (const QScreen* screen = parent ? parent->screen() : nullptr)
        move(screen->availableGeometry().center() - rect().center());
}

void TMessageWindow::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window, which WA_DeleteOnClose then frees; other keys go to the base class.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

TFrmNewsDetail::TFrmNewsDetail(const QString& caption, const QFont& font, const std::string& text, QWidget* parent)
    : TMessageWindow(caption, parent) {
    setObjectName("FrmNewsDetail");
    viewer_->setFont(font);
    viewer_->setPlainText(QString::fromStdString(text));
    connect(ItpCopy, &QAction::triggered, viewer_, &QTextEdit::copy);
    connect(ItpSelectAll, &QAction::triggered, viewer_, &QTextEdit::selectAll);
    // Connected before the setChecked below, so ticking the action also switches the viewer to
    // wrapping at the widget width.
    connect(ItpWordWrap, &QAction::toggled, viewer_, [this](bool wrap) {
        viewer_->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    });
    ItpWordWrap->setChecked(true);
    // The caret at the start, nothing selected.
    viewer_->moveCursor(QTextCursor::Start);
}

TFrmNewsDetailHtm::TFrmNewsDetailHtm(const QString& caption, const std::string& html, QWidget* parent)
    : TMessageWindow(caption, parent), file_(NewsViewFolder() + "/message-XXXXXX.html") {
    setObjectName("FrmNewsDetailHtm");
    // "Copy" and "Select all" do nothing here; "Word wrap" only keeps its mark.
    if (!NewsViewFolder().isEmpty() && file_.open()) {
        file_.write(html.data(), static_cast<qint64>(html.size()));
        // Flushed so the bytes are on disk before the viewer reads the file by its name.
        file_.flush();
        // The file lies inside the viewing folder, so the viewer's loadResource accepts it.
        viewer_->setSource(QUrl::fromLocalFile(file_.fileName()), QTextDocument::HtmlResource);
    }
}

bool LooksLikeHtml(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    // Compares the first five characters after the blanks: "  <HTML>" matches, while "<htm" and an
    // all-blank text do not.
    return QString::fromStdString(text.substr(start, 5)).compare("<html", Qt::CaseInsensitive) == 0;
}

TMessageWindow* OpenMessageWindow(const std::string& caption, const QFont& font, const std::string& text,
                                  QWidget* parent) {
    const QString title = QString::fromStdString(caption);
    // The cast gives both branches of the conditional a common pointer type.
    TMessageWindow* window = LooksLikeHtml(text) ? static_cast<TMessageWindow*>(new TFrmNewsDetailHtm(title, text, parent))
                                                 : new TFrmNewsDetail(title, font, text, parent);
    window->show();
    return window;
}
