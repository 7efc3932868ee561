// The toolbar's "Export to Omega" drop-down: the arrow and its button light up together
// when the mouse is over the arrow, as one button would.
#include <QImage>
#include <QTest>
#include <QToolButton>

#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

class OmegaButtonTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    }
    static QImage Look(QToolButton* button) { return button->grab().toImage(); }
};

TEST_F(OmegaButtonTest, TheButtonLightsUpWhileTheMouseIsOverItsArrow) {
    TVornWindow& window = Open();
    QToolButton* button = window.BtnOmega;
    QToolButton* arrow = window.BtnOmegaMenu;
    const QImage resting = Look(button);

    struct Step {
        const char* where;
        QWidget* target;
        bool arrow_under_mouse, button_lit;
    };
    const Step steps[] = {
        {"over the arrow", arrow, true, true},
        {"over the Start button", window.BtnStart, false, false},
        {"over the arrow again", arrow, true, true},
        {"over the button itself", button, false, true},
        {"over the message pane", &window.Messages(), false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.where);
        QTest::mouseMove(s.target);
        ASSERT_TRUE(vorn_test::WaitFor([&] { return s.target->underMouse(); }));
        EXPECT_EQ(arrow->underMouse(), s.arrow_under_mouse);
        EXPECT_EQ(button->underMouse(), s.button_lit);
        // The style draws the raised, lit button, not only a flag that says so.
        EXPECT_EQ(Look(button) != resting, s.button_lit);
    }
}

}  // namespace
}  // namespace windows_test
