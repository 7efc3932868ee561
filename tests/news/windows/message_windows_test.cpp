// The message windows show server text without reaching out: the HTML window loads
// nothing from the network or from outside its private folder, its file goes when it
// closes, and a link leaves the program only when the user clicks it.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "news/windows/message_windows.h"
#include "news/windows/news_browser.h"

namespace {

// A URL and whether the browser may load it.
struct LoadCase {
    const char* name;
    QUrl url;
    bool allowed;
};

TEST(NewsBrowserTest, LoadsOnlyFilesInsideTheViewingFolder) {
    const QString folder = NewsViewFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Private to the user.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // An empty file inside the folder, the only URL among the cases that may load.
    QFile inside(folder + "/picture.png");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    // Network schemes and files elsewhere are refused. The climbing path leaves with "..", comes
    // back in by the folder's own name and then leaves again, so it resolves to a file beside the
    // folder, not inside it.
    const LoadCase cases[] = {
        {"web", QUrl("http://127.0.0.1:9/remote.png"), false},
        {"secure_web", QUrl("https://127.0.0.1/remote.png"), false},
        {"ftp", QUrl("ftp://127.0.0.1/remote.png"), false},
        {"file_elsewhere", QUrl::fromLocalFile("/etc/hostname"), false},
        {"climbing_out", QUrl::fromLocalFile(folder + "/../" + QFileInfo(folder).fileName() + "/../x"), false},
        {"inside", QUrl::fromLocalFile(inside.fileName()), true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The static check and a browser's loader must agree, case by case.
        EXPECT_EQ(TNewsBrowser::MayLoad(c.url), c.allowed);
        // A fresh browser in each round, so RefusedLoads holds at most this case's URL.
        TNewsBrowser browser;
        const QVariant loaded = browser.loadResource(QTextDocument::ImageResource, c.url);
        EXPECT_EQ(browser.RefusedLoads().size(), c.allowed ? 0 : 1);
        if (!c.allowed) {
            // A refused load returns an invalid QVariant, so no content reaches the document.
            EXPECT_FALSE(loaded.isValid());
        }
    }
    // Removed so that the viewing folder holds nothing the test made.
    inside.remove();
}

TEST(NewsBrowserTest, HtmlWindowRefusesRemoteResourcesAndRemovesItsFile) {
    const std::string html =
        "<html><body><p>Quarterly report</p>"
        "<img src=\"http://127.0.0.1:9/tracker.png\"><img src=\"file:///etc/hostname\">"
        "<a href=\"https://example.invalid/more\">more</a></body></html>";
    auto* window = new TFrmNewsDetailHtm("Report", html);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    (void)window->grab();  // lays the document out, which asks for its images
    // Exactly the two images are refused; the link's address is shown but never loaded.
    EXPECT_EQ(window->Viewer().RefusedLoads(),
              (QSet<QUrl>{QUrl("http://127.0.0.1:9/tracker.png"), QUrl("file:///etc/hostname")}));
    EXPECT_TRUE(window->Viewer().toPlainText().contains("Quarterly report"));
    // While the window is open, its HTML is kept in a file of the viewing folder.
    const QString file = window->FileName();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(NewsViewFolder() + "/"));
    EXPECT_TRUE(QFile::exists(file));

    window->close();
    // Runs the pending deferred deletions, so the window closed above is destroyed before the file
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(NewsBrowserTest, LinkLeavesOnlyOnAClickAndOnlyForTheWeb) {
    std::vector<QUrl> opened;
    // OpenLink returns a reference to the handler that browsers call for a clicked link; the old
    // handler is kept here and put back at the end.
    auto previous = TNewsBrowser::OpenLink();
    TNewsBrowser::OpenLink() = [&](const QUrl& url) { opened.push_back(url); };

    TNewsBrowser browser;
    browser.resize(400, 200);
    browser.setHtml("<p><a href=\"https://example.invalid/story\">story</a> "
                    "<a href=\"file:///etc/passwd\">local</a></p>");
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    EXPECT_TRUE(opened.empty()) << "showing a body opens nothing";

    auto click_on = [&](const QString& word) {
        QTextCursor cursor = browser.document()->find(word);
        ASSERT_FALSE(cursor.isNull());
        // Moves one character into the word and collapses the selection, so the click lands inside
        // the link text and not at its edge.
        cursor.setPosition(cursor.selectionStart() + 1);
        const QPoint at = browser.cursorRect(cursor).center();
        QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, at);
    };
    click_on("story");
    click_on("local");
    // Both links are clicked, yet only the web link reaches the handler; the file link opens
    // nothing.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.invalid/story"));
    TNewsBrowser::OpenLink() = previous;
}

TEST(MessageWindowsTest, TheBodyChoosesTheWindow) {
    struct Case {
        const char* text;
        bool html;
    };
    for (const Case& c : {Case{"<html><body>x</body></html>", true}, Case{"  \n<HTML>x", true},
                          Case{"Report 1: <html> later", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        // A body counts as HTML when <html> opens it, in any case and after leading white space;
        // the tag later in the text does not count, and neither does an empty body.
        EXPECT_EQ(LooksLikeHtml(c.text), c.html);
    }
    TMessageWindow* plain = OpenMessageWindow("Head", QFont("Courier New"), "plain <b>text</b>", nullptr);
    ASSERT_NE(qobject_cast<TFrmNewsDetail*>(plain), nullptr);
    // The plain window shows the tags as text and does not render them.
    EXPECT_EQ(plain->Viewer().toPlainText(), "plain <b>text</b>");
    EXPECT_TRUE(plain->ItpWordWrap->isChecked());
    // Esc closes and frees the window.
    QPointer<TMessageWindow> watched = plain;
    QTest::keyClick(&plain->Viewer(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

}  // namespace
