// Window placement: a stored place is taken back as it was while the window can be
// grabbed, and moved onto the nearest screen (and shrunk to it) when it cannot.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/widgets/widget_placement.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FitOnScreens;

TEST(WidgetPlacement, FitOnScreensKeepsWhatCanBeGrabbedAndMovesTheRest) {
    // Two side-by-side screens: the right one starts where the left one ends, at x 1024, and is
    // taller, reaching down to y 1024.
    const QRect left_screen(0, 0, 1024, 768);
    const QRect right_screen(1024, 0, 1280, 1024);
    struct Case {
        const char* name;
        QRect frame;
        QList<QRect> screens;
        QRect placed;
    };
    // Each case lists a frame, the screens' rectangles and the rectangle expected back. Two traced
    // cases: a frame at x 2400 with only the left screen comes back at 624, which is 1024 minus
    // its width of 400, so it sits against that screen's right edge. A frame at (2500, 900) goes
    // to the right screen, which ends at x 2304 and y 1024, so it lands at (2304−400, 1024−300) =
    // (1904, 724). A frame too large for its screen becomes the screen itself.
    const Case cases[] = {
        {"inside one screen", {100, 100, 400, 300}, {left_screen}, {100, 100, 400, 300}},
        {"partly off, title strip still on", {900, 700, 400, 300}, {left_screen}, {900, 700, 400, 300}},
        {"spanning two screens", {800, 100, 600, 300}, {left_screen, right_screen}, {800, 100, 600, 300}},
        {"right of a screen that went away", {2400, 100, 400, 300}, {left_screen}, {624, 100, 400, 300}},
        {"above every screen", {100, -500, 400, 300}, {left_screen}, {100, 0, 400, 300}},
        {"title bar just off the top", {100, -10, 400, 300}, {left_screen}, {100, 0, 400, 300}},
        {"onto the nearer of two", {2500, 900, 400, 300}, {left_screen, right_screen}, {1904, 724, 400, 300}},
        {"larger than its screen", {10, 10, 1600, 1200}, {left_screen}, {0, 0, 1024, 768}},
        {"no screens at all", {5000, 5000, 400, 300}, {}, {5000, 5000, 400, 300}},
    };
    // SCOPED_TRACE adds the case's name to every failure reported inside this iteration of the
    // loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitOnScreens(c.frame, c.screens), c.placed);
    }
}

// Stored coordinates far beyond any screen must come back with the stored size, but moved into the
// primary screen's available area.
TEST(WidgetPlacement, AWindowStoredOffEveryScreenIsRestoredOntoTheScreen) {
    vorn_test::TempFolder temp;
    vorn_test::ScopedEnv registry_file("VORN_REGISTRY", temp / "registry.reg");
    const std::string key = "\\Software\\Morva\\Vorn 3.0\\PlacementTest";
    {
        // The registry object goes out of scope at the end of this block, before
        // RestoreWidgetPlacement reads the same key.
        platform::TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(key, true));
        ASSERT_TRUE(registry.WriteInteger("Left", 20000));
        ASSERT_TRUE(registry.WriteInteger("Top", 15000));
        ASSERT_TRUE(registry.WriteInteger("Width", 300));
        ASSERT_TRUE(registry.WriteInteger("Height", 200));
    }
    QWidget window;
    platform::RestoreWidgetPlacement(window, key);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.size(), QSize(300, 200));
    // The check covers the whole rectangle, not only its top-left corner, so a window left hanging
    // over an edge also fails; the stream prints the position when it does.
    EXPECT_TRUE(screen.contains(QRect(window.pos(), window.size()))) << window.x() << "," << window.y();
}

}  // namespace
