// The "Input date" dialog shows and reads dates in the user's format, and refuses typed
// text that is no date with a message instead of taking some other day.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "catalogue/windows/input_date_dialog.h"
#include "platform/date_text.h"
#include "platform/prompter.h"
#include "tests/support/scoped_locale.h"

namespace {

kiv::TDateTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
    return kiv::EncodeDate(year, month, day) + kiv::EncodeTime(hour, min, sec, 0);
}

class InputDateDialogTest : public ::testing::Test {
protected:
    InputDateDialogTest() : guard_(prompter_) {}

    // The edit as the user finds it on entering it: its first part selected.
    static void SelectFirstSection(TFrmInpDate& dialog) {
        dialog.EdtDate->setFocus();
        dialog.EdtDate->setCurrentSectionIndex(0);
        dialog.EdtDate->setSelectedSection(dialog.EdtDate->currentSection());
    }

    // Types the digits of every part in turn (the edit moves on as each part is full), as
    // the user would, and clicks OK (which takes the focus from the edit).
    void TypeAndOk(TFrmInpDate& dialog, const QString& text) {
        SelectFirstSection(dialog);
        QTest::keyClicks(dialog.EdtDate, text);
        typed_ = dialog.EdtDate->text();
        QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    }

    QString typed_;
    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter guard_;
};

struct FormatCase {
    const char* name;
    QLocale locale;
    const char* typed;  // 15 March 2024 10:30:45 as that locale writes it
};

TEST_F(InputDateDialogTest, ShowsAndReadsTheUsersFormat) {
    const FormatCase cases[] = {
        {"German", QLocale(QLocale::German, QLocale::Germany), "15032024103045"},
        {"British", QLocale(QLocale::English, QLocale::UnitedKingdom), "15032024103045"},
        {"Japanese", QLocale(QLocale::Japanese, QLocale::Japan), "20240315103045"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        vorn_test::ScopedLocale locale(c.locale);
        TFrmInpDate dialog;
        EXPECT_EQ(dialog.EdtDate->displayFormat().toStdString(), platform::DateTimeEditFormat().toStdString());
        dialog.SetDate(At(2023, 1, 2, 3, 4, 5));
        EXPECT_EQ(dialog.EdtDate->text().toStdString(), platform::DateTimeText(At(2023, 1, 2, 3, 4, 5)).toStdString());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        TypeAndOk(dialog, QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_NEAR(dialog.Date(), At(2024, 3, 15, 10, 30, 45), 1e-8) << typed_.toStdString();
        EXPECT_TRUE(prompter_.Asked().empty());
    }
}

TEST_F(InputDateDialogTest, TextThatIsNoDateIsRefusedAndTheDialogStaysOpen) {
    vorn_test::ScopedLocale locale(QLocale(QLocale::German, QLocale::Germany));
    TFrmInpDate dialog;
    dialog.SetDate(At(2023, 1, 2, 3, 4, 5));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The day emptied: the edit keeps the text while it has the focus, and would put back
    // the date it had when it loses it.
    SelectFirstSection(dialog);
    QTest::keyClick(dialog.EdtDate, Qt::Key_Delete);
    typed_ = dialog.EdtDate->text();
    QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    const auto boxes = prompter_.AskedWithId("invalid-date");
    ASSERT_EQ(boxes.size(), 1u) << typed_.toStdString() << " became " << dialog.EdtDate->text().toStdString();
    EXPECT_EQ(boxes[0].Prompt.Kind, platform::TPromptKind::Error);
    EXPECT_NE(boxes[0].Prompt.Text.find("is not valid date/time."), std::string::npos) << boxes[0].Prompt.Text;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

}  // namespace
