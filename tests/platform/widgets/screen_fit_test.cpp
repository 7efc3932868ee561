// Windows that fit their screen: content taller or wider than the screen's available
// area scrolls inside a window no larger than that area; a window that fits keeps its
// layout as it was.
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/widgets/screen_fit.h"

namespace {

using platform::SizeWithinScreen;

// The primary screen's available area, not its full geometry; every dialog test below must fit
// inside this rectangle.
QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

TEST(ScreenFit, SizeWithinScreenIsTheWantedSizeBoundedByTheRoomInsideTheFrame) {
    const QRect screen(0, 0, 800, 600);
    // Left and right take 4 each and the top and bottom take 30 and 4, leaving 792 × 566 inside an
    // 800 × 600 screen.
    const QMargins frame(4, 30, 4, 4);
    struct Case {
        const char* name;
        QSize wanted;
        QSize given;
    };
    // Each side is bounded on its own: 3000 × 200 becomes 792 × 200, keeping the height that
    // already fits.
    const Case cases[] = {
        {"fits", {400, 300}, {400, 300}},
        {"exactly the room", {792, 566}, {792, 566}},
        {"too tall", {400, 2000}, {400, 566}},
        {"too wide", {3000, 200}, {792, 200}},
        {"too large both ways", {3000, 2000}, {792, 566}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SizeWithinScreen(c.wanted, frame, screen), c.given);
    }
}

// A dialog with a label and a button below content of the given minimum size.
struct TestDialog {
    // The label's minimum size sets how large the dialog wants to be; KeepOnScreen is applied once
    // the layout holds both widgets.
    explicit TestDialog(QSize content_size) {
        auto* content = new QLabel("content", &dialog);
        content->setMinimumSize(content_size);
        button = new QPushButton("OK", &dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(content);
        layout->addWidget(button);
        platform::KeepOnScreen(dialog);
    }
    QDialog dialog;
    // The button is kept so the tests can check where it ended up, inside a scroll area or still
    // in the dialog.
    QPushButton* button;
};

TEST(ScreenFit, ADialogTallerThanTheScreenScrollsInsideIt) {
    const QRect screen = Available();
    // The content is three times the screen's available height, so the dialog cannot fit without
    // scrolling.
    TestDialog tall(QSize(300, screen.height() * 3));
    tall.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tall.dialog));
    // The frame, title bar included, must lie within the available area.
    EXPECT_TRUE(screen.contains(tall.dialog.frameGeometry()))
        << "frame " << tall.dialog.frameGeometry().height() << " tall on " << screen.height();
    // The scroll area found in the dialog must hold the button, so the button scrolls with the
    // content.
    auto* area = tall.dialog.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isAncestorOf(tall.button));
    // The content keeps its size; the area scrolls to reach the button at its foot.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // Scrolling to the button must bring its centre into the viewport.
    area->ensureWidgetVisible(tall.button);
    EXPECT_TRUE(area->viewport()->rect().contains(
        tall.button->mapTo(area->viewport(), tall.button->rect().center())));
}

TEST(ScreenFit, ADialogWiderThanTheScreenScrollsSideways) {
    const QRect screen = Available();
    TestDialog wide(QSize(screen.width() * 2, 100));
    wide.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide.dialog));
    EXPECT_TRUE(screen.contains(wide.dialog.frameGeometry()));
    auto* area = wide.dialog.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
}

TEST(ScreenFit, ADialogThatFitsIsLeftAsItsLayoutMadeIt) {
    TestDialog small(QSize(200, 100));
    small.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small.dialog));
    // A dialog that fits gets no scroll area, and the button stays a direct child of the dialog.
    EXPECT_EQ(small.dialog.findChild<QScrollArea*>(), nullptr);
    EXPECT_EQ(small.button->parentWidget(), &small.dialog);
    EXPECT_GE(small.dialog.height(), small.dialog.minimumSizeHint().height());
}

TEST(ScreenFit, AFixedSizeDialogLargerThanTheScreenShrinksOntoIt) {
    const QRect screen = Available();
    TestDialog fixed(QSize(200, screen.height() + 200));
    // The fixed size comes from the size hint and is 200 pixels taller than the screen.
    fixed.dialog.setFixedSize(fixed.dialog.sizeHint());
    fixed.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixed.dialog));
    EXPECT_TRUE(screen.contains(fixed.dialog.frameGeometry()));
    EXPECT_NE(fixed.dialog.findChild<QScrollArea*>(), nullptr);
}

TEST(ScreenFit, AWindowPlacedPartlyOffTheScreenIsMovedBackWhenItScrolls) {
    const QRect screen = Available();
    TestDialog placed(QSize(300, screen.height() * 2));
    // Only 50 pixels of the window start above the bottom of the screen; the rest lies beyond it.
    placed.dialog.move(screen.left() + 10, screen.bottom() - 50);
    placed.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&placed.dialog));
    EXPECT_TRUE(screen.contains(placed.dialog.frameGeometry()));
}

}  // namespace
