// The check-board layout of the main window, the interface chooser and the check-board window.

#include "checkboard.h"
#include "formload.h"
#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

using Kind = vz::app::Dialogs::Kind;

// Puts the main window into its check-board layout and checks which widgets are hidden, where the
// download button, tip label and log pane sit, and that the window cannot be resized. Then it
// shows that picking a chip family is what enables the download.
TEST_F(WindowTest, CheckBoardLayoutShowsOnlyTheDownloadTheLogAndTheProgress) {
    makeWindow();
    window->set_CheckBoardMode();
    // Each name is streamed into the failure message, so a failing pass names the widget that is
    // still visible.
    for (const char* hidden : {"groupBox_CodeArea", "groupBox_Block", "groupBox_Block_2", "groupBox_OtpArea",
                               "Down_Flash_pushButton", "Down_Otp_pushButton", "m_encryptPushButton"})
        EXPECT_TRUE(find<QWidget>(hidden)->isHidden()) << hidden;
    auto* download = find<QPushButton>("pushButton_Down_CheckBoard");
    EXPECT_FALSE(download->isHidden());
    EXPECT_EQ(download->geometry(), QRect(10, 50, 341, 43));
    // The check-board download starts disabled and stays so until a family action is triggered
    // below.
    EXPECT_FALSE(download->isEnabled());
    auto* tip = find<QLabel>("label_CheckBoardTip");
    EXPECT_EQ(tip->geometry(), QRect(10, 35, 360, 36));
    EXPECT_EQ(tip->text(), "请用校验板下载程序");
    EXPECT_EQ(tip->styleSheet(), "color: rgb(0, 0, 255);");
    EXPECT_EQ(tip->font().pointSize(), 30);
    EXPECT_EQ(find<QTextEdit>("Otp_OutputTextEdit")->geometry(), QRect(10, 95, 360, 195));
    // The minimum and maximum sizes are equal, so the check-board window is pinned at 380 by 465
    // and cannot be resized.
    EXPECT_EQ(window->minimumSize(), QSize(380, 465));
    EXPECT_EQ(window->maximumSize(), QSize(380, 465));

    // Triggering the action stands in for the user's menu pick; nothing else changes between the
    // two checks of the download button.
    find<QAction>("actionHelix")->trigger();
    EXPECT_TRUE(download->isEnabled()) << "a family choice enables the download";
}

// Fixture for the interface chooser that reuses the window fixture's services and scripted
// dialogs.
class ChooserTest : public WindowTest {
protected:
    // The chooser has no parent, so the returned unique_ptr owns it and deletes it at the end of
    // each test or loop pass.
    std::unique_ptr<FormLoad> makeChooser() { return std::make_unique<FormLoad>(nullptr, services()); }
};

TEST_F(ChooserTest, FormAndStartState) {
    auto chooser = makeChooser();
    EXPECT_EQ(chooser->objectName(), "FormLoad");
    EXPECT_EQ(chooser->windowTitle(), "Form");
    EXPECT_EQ(chooser->minimumSize(), QSize(344, 271));
    EXPECT_EQ(chooser->maximumSize(), QSize(344, 271));
    // Each row pairs an object name with its expected geometry and UTF-8 text; QString::fromUtf8
    // is needed because the literals hold non-ASCII characters.
    struct Row {
        const char* name;
        QRect geometry;
        const char* text;
    } rows[] = {{"pushButton_confirm", {50, 200, 75, 23}, "确定"},
                {"pushButton_cancel", {210, 200, 75, 23}, "取消"},
                {"checkBox_keelson_ui", {90, 80, 211, 17}, "【Keelson】 工作模式界面"},
                {"checkBox_checkBoard_ui", {90, 120, 181, 17}, "【校验板】 工作模式界面"},
                {"label", {50, 40, 161, 16}, "请选择 工作模式界面："}};
    for (const Row& row : rows) {
        auto* w = chooser->findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_EQ(w->geometry(), row.geometry) << row.name;
        // QWidget has no text(), so the label cast is tried first and every other row is read as a
        // QAbstractButton.
        const QString text =
            qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QAbstractButton*>(w)->text();
        EXPECT_EQ(text, QString::fromUtf8(row.text)) << row.name;
    }
    // Keelson starts checked, so confirming without touching anything chooses the Keelson layout.
    EXPECT_TRUE(chooser->findChild<QCheckBox*>("checkBox_keelson_ui")->isChecked());
    EXPECT_FALSE(chooser->findChild<QCheckBox*>("checkBox_checkBoard_ui")->isChecked());
    // The main window already exists when the chooser is constructed, but it stays hidden until
    // confirmation.
    ASSERT_NE(chooser->mainWindow(), nullptr);
    EXPECT_FALSE(chooser->mainWindow()->isVisible()) << "built at once, shown only on confirmation";
}

TEST_F(ChooserTest, ConfirmShowsTheChosenLayoutWithItsTitle) {
    struct Case {
        bool checkBoard;
        const char* title;
        QSize size;
    } cases[] = {{false, "Keelson V1.2.1", QSize(750, 615)}, {true, "CheckBoard V1.2.1", QSize(380, 465)}};
    for (const Case& c : cases) {
        auto chooser = makeChooser();
        chooser->show();
        // Only the check-board case clicks its box. The next check shows that this click also
        // clears the Keelson box, so the two act as exclusive choices.
        if (c.checkBoard)
            QTest::mouseClick(chooser->findChild<QCheckBox*>("checkBox_checkBoard_ui"), Qt::LeftButton);
        // With bools, EXPECT_NE means Keelson is checked exactly when the case is not check-board.
        EXPECT_NE(chooser->findChild<QCheckBox*>("checkBox_keelson_ui")->isChecked(), c.checkBoard);
        QTest::mouseClick(chooser->findChild<QPushButton*>("pushButton_confirm"), Qt::LeftButton);
        MainWindow* main = chooser->mainWindow();
        EXPECT_TRUE(main->isVisible()) << c.title;
        EXPECT_EQ(main->windowTitle(), c.title);
        EXPECT_EQ(main->maximumSize(), c.size) << c.title;
        EXPECT_FALSE(chooser->isVisible()) << "the chooser closes";
        // Each pass closes the main window it showed before the next chooser is made.
        main->close();
    }
}

// Clicking the already checked Keelson box clears it and leaves both boxes unchecked. Confirm then
// does nothing: the main window stays hidden and the chooser stays open. Only cancel closes the
// chooser.
TEST_F(ChooserTest, UncheckingTheCheckedBoxLeavesNothingToConfirm) {
    auto chooser = makeChooser();
    chooser->show();
    QTest::mouseClick(chooser->findChild<QCheckBox*>("checkBox_keelson_ui"), Qt::LeftButton);
    EXPECT_FALSE(chooser->findChild<QCheckBox*>("checkBox_keelson_ui")->isChecked());
    EXPECT_FALSE(chooser->findChild<QCheckBox*>("checkBox_checkBoard_ui")->isChecked());
    QTest::mouseClick(chooser->findChild<QPushButton*>("pushButton_confirm"), Qt::LeftButton);
    EXPECT_FALSE(chooser->mainWindow()->isVisible());
    EXPECT_TRUE(chooser->isVisible());
    QTest::mouseClick(chooser->findChild<QPushButton*>("pushButton_cancel"), Qt::LeftButton);
    EXPECT_FALSE(chooser->isVisible());
}

TEST_F(WindowTest, CheckBoardWindowNamesTheChosenChipOrAsksForOne) {
    // The board records its boxes through the fixture's scripted dialogs, so no real message box
    // blocks the test.
    CheckBoard board(nullptr, &dialogs);
    EXPECT_EQ(board.windowTitle(), "CheckBoard");
    EXPECT_EQ(board.size(), QSize(367, 369));
    EXPECT_EQ(board.findChild<QRadioButton*>("radioButton_EmberChip")->geometry(), QRect(260, 80, 89, 17));
    EXPECT_EQ(board.findChild<QPushButton*>("pushButton_CheckBoardDown")->iconSize(), QSize(32, 32));
    EXPECT_TRUE(board.findChild<QTextEdit*>("textEdit_checkboard_log")->isReadOnly());
    board.show();

    // No chip radio is chosen yet, so regular_check fails and records exactly one warning box.
    EXPECT_FALSE(board.regular_check());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, Kind::Warning);
    EXPECT_EQ(dialogs.calls[0].title, "Notice");
    EXPECT_EQ(dialogs.calls[0].text, "请先选择芯片型号！");

    struct Case {
        const char* radio;
        const char* line;
        const char* notice;
    } cases[] = {{"radioButton_QuartzChip", "Selected Quartz chip", "Quartz！"},
                 {"radioButton_LumenChip", "Selected Lumen chip", "Lumen！"},
                 {"radioButton_EmberChip", "Selected Ember chip", "Ember！"}};
    for (const Case& c : cases) {
        QTest::mouseClick(board.findChild<QRadioButton*>(c.radio), Qt::LeftButton);
        // The log holds only the latest line, so each chip selection replaces the previous text
        // rather than appending to it.
        EXPECT_EQ(board.findChild<QTextEdit*>("textEdit_checkboard_log")->toPlainText(), c.line);
        QTest::mouseClick(board.findChild<QPushButton*>("pushButton_CheckBoardDown"), Qt::LeftButton);
        // calls.back() reads only the newest box, so notices from earlier passes do not disturb
        // the check.
        EXPECT_EQ(dialogs.calls.back().text, QString::fromUtf8(c.notice));
        EXPECT_EQ(dialogs.calls.back().title, "Notice");
    }
}
