// Chip family, link speed and operating mode selections.

#include "main_window_access.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

using Access = MainWindowTestAccess;

namespace {

// Takes the text of the first QLabel under the status bar, where the selection message is
// expected; front() needs at least one label to exist.
QString statusText(MainWindow& w) {
    return w.statusBar()->findChildren<QLabel*>().front()->text();
}

} // namespace

// Helix sets family code 2 and leaves only its own family action checked. It shows and enables all
// three speed entries, enables the mode box and the three buttons, and loads a family block of
// 1968 bytes; both the stored size and the block's real size are checked, so the two cannot drift
// apart.
TEST_F(WindowTest, ChoosingHelixOpensTheControlsAndAllThreeSpeeds) {
    makeWindow();
    find<QAction>("actionHelix")->trigger();

    EXPECT_EQ(Access::chipFamily(*window), 2u);
    EXPECT_EQ(statusText(*window), "   当前芯片型号选择为：【Sable系列】");
    EXPECT_TRUE(find<QAction>("actionHelix")->isChecked());
    EXPECT_FALSE(find<QAction>("actionLumen")->isChecked());
    EXPECT_FALSE(find<QAction>("actionQuartz")->isChecked());
    EXPECT_FALSE(find<QAction>("actionCobalt")->isChecked());
    for (const char* speed : {"action_1Mbps", "action_2Mbps", "action_4Mbps"}) {
        EXPECT_TRUE(find<QAction>(speed)->isVisible()) << speed;
        EXPECT_TRUE(find<QAction>(speed)->isEnabled()) << speed;
    }
    EXPECT_TRUE(find<QComboBox>("comboBox_ModeSelect")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("Down_Flash_pushButton")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("Down_Otp_pushButton")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("pushButton_Down_CheckBoard")->isEnabled());
    EXPECT_EQ(Access::familyBlobSize(*window), 1968u);
    EXPECT_EQ(Access::familyBlob(*window).size(), 1968u);
}

// Under Helix the 4 Mbps entry stores 4000000. Quartz (family code 1) keeps that entry visible but
// disables and unchecks it, so the selection falls back to the first entry, which stores 1200000.
TEST_F(WindowTest, QuartzAfterFourMbpsUnderHelixFallsBackToTheFirstSpeed) {
    makeWindow();
    find<QAction>("actionHelix")->trigger();
    find<QAction>("action_4Mbps")->trigger();
    EXPECT_EQ(Access::linkSpeed(*window), 4000000u);
    EXPECT_TRUE(find<QAction>("action_4Mbps")->isChecked());

    find<QAction>("actionQuartz")->trigger();
    auto* fast = find<QAction>("action_4Mbps");
    EXPECT_TRUE(fast->isVisible());
    EXPECT_FALSE(fast->isEnabled());
    EXPECT_FALSE(fast->isChecked());
    EXPECT_TRUE(find<QAction>("action_1Mbps")->isChecked());
    EXPECT_EQ(Access::linkSpeed(*window), 1200000u);
    EXPECT_EQ(Access::chipFamily(*window), 1u);
    EXPECT_EQ(statusText(*window), "   当前芯片型号选择为：【Quartz系列】");
    EXPECT_FALSE(find<QAction>("actionHelix")->isChecked());
}

// Lumen relabels the first speed entry and hides the other two, yet that entry still stores
// 1200000, the same value it stores under Helix; the Lumen family block is 3112 bytes.
TEST_F(WindowTest, LumenShowsOneRelabelledSpeedThatStillStoresTheLowestValue) {
    makeWindow();
    find<QAction>("actionLumen")->trigger();
    auto* first = find<QAction>("action_1Mbps");
    EXPECT_EQ(first->text(), "高速 3.0Mbps");
    EXPECT_FALSE(find<QAction>("action_2Mbps")->isVisible());
    EXPECT_FALSE(find<QAction>("action_4Mbps")->isVisible());
    EXPECT_EQ(Access::familyBlobSize(*window), 3112u);
    EXPECT_EQ(statusText(*window), "   当前芯片型号选择为：【Lumen系列】");

    first->trigger(); // triggering the checked entry keeps it checked
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(Access::linkSpeed(*window), 1200000u);

    // Going back to Helix restores the first entry's label and the hidden entries; a size of 1968
    // rather than 3112 + 1968 = 5080 shows the Lumen block was dropped.
    find<QAction>("actionHelix")->trigger();
    EXPECT_EQ(first->text(), "低速 1.2Mbps");
    EXPECT_TRUE(find<QAction>("action_2Mbps")->isVisible());
    EXPECT_EQ(Access::familyBlobSize(*window), 1968u) << "the block is replaced, not appended";
}

// The speed entries form an exclusive group: 2 Mbps stores 2000000 and clears the other checks,
// and a second trigger of the checked entry does not uncheck it.
TEST_F(WindowTest, SpeedChoiceChecksOnlyTheTriggeredEntry) {
    makeWindow();
    find<QAction>("actionHelix")->trigger();
    find<QAction>("action_2Mbps")->trigger();
    EXPECT_EQ(Access::linkSpeed(*window), 2000000u);
    EXPECT_FALSE(find<QAction>("action_1Mbps")->isChecked());
    EXPECT_TRUE(find<QAction>("action_2Mbps")->isChecked());
    EXPECT_FALSE(find<QAction>("action_4Mbps")->isChecked());
    find<QAction>("action_2Mbps")->trigger();
    EXPECT_TRUE(find<QAction>("action_2Mbps")->isChecked());
}

TEST_F(WindowTest, CobaltDoesNothing) {
    makeWindow();
    find<QAction>("actionHelix")->trigger();
    find<QAction>("actionCobalt")->trigger();
    EXPECT_EQ(Access::chipFamily(*window), 2u);
    EXPECT_TRUE(find<QAction>("actionHelix")->isChecked());
}

// One row of the mode table: the mode box index, and whether the user-data source box, the
// code-key field and the three file-open buttons are enabled after a confirmed switch to that
// index.
struct ModeExpectation {
    int index;
    bool userDataSource;
    bool codeKey;
    bool fileOpen;
};

class ModeRows : public WindowTest, public ::testing::WithParamInterface<ModeExpectation> {};

TEST_P(ModeRows, ConfirmedModeChangeAppliesItsRow) {
    const ModeExpectation row = GetParam();
    makeWindow();
    find<QAction>("actionHelix")->trigger();
    auto* mode = find<QComboBox>("comboBox_ModeSelect");
    auto* source = find<QComboBox>("UserData_ComComboBox");
    // Start from a mode with the source open and on "Input Data", so every row changes something.
    dialogs.answers = {true, true};
    // Index 6 is used unless the row itself is 6, in which case 3 is used; setting the box to its
    // current index would raise no question. Both 3 and 6 enable the source box, so its index 1
    // can be chosen.
    mode->setCurrentIndex(row.index == 6 ? 3 : 6);
    source->setCurrentIndex(1);
    find<QLineEdit>("m_keyIdLineEdit")->setText("5A");
    // A nonzero Code length lets the row switch show that loaded areas are cleared.
    Access::code(*window).Length = 0x3000;

    mode->setCurrentIndex(row.index);
    // One question comes from the setup switch and one from the row switch; only the second is
    // checked for its title and text.
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[1].title, "Change Mode");
    EXPECT_EQ(dialogs.calls[1].text, "All data will be replaced, really do?");
    EXPECT_EQ(Access::mode(*window), row.index);
    EXPECT_EQ(Access::code(*window).Length, 0u) << "the loaded areas are dropped";

    // Rows that keep the source box enabled also keep its index 1, and rows that disable it reset
    // it to index 0; the key id is cleared for every row.
    EXPECT_EQ(source->isEnabled(), row.userDataSource);
    EXPECT_EQ(source->currentIndex(), row.userDataSource ? 1 : 0);
    EXPECT_EQ(find<QLineEdit>("m_codeKeyLineEdit")->isEnabled(), row.codeKey);
    EXPECT_TRUE(find<QLineEdit>("m_keyIdLineEdit")->text().isEmpty());
    for (const char* button : {"m_codeFileOpenPushButton", "m_constFileOpenPushButton", "m_configFileOpenPushButton"})
        EXPECT_EQ(find<QPushButton>(button)->isEnabled(), row.fileOpen) << button;
}

// Eight rows cover indices 0 to 7. For example, index 2 disables the source box and the code key
// but enables the file buttons, while index 6 enables all three.
INSTANTIATE_TEST_SUITE_P(EveryMode, ModeRows,
                         ::testing::Values(ModeExpectation{0, false, true, false},
                                           ModeExpectation{1, true, false, false},
                                           ModeExpectation{2, false, false, true},
                                           ModeExpectation{3, true, true, false}, ModeExpectation{4, false, true, true},
                                           ModeExpectation{5, true, false, true}, ModeExpectation{6, true, true, true},
                                           ModeExpectation{7, false, true, false}));

// After a refusal the window puts the box back to 4 by itself, and that restoring change asks
// nothing. Only two questions are recorded, the setup one and the refused one, and the areas and
// the mode-4 file buttons stay as they were.
TEST_F(WindowTest, ModeChangeAnsweredNoKeepsEverythingAsItWas) {
    makeWindow();
    find<QAction>("actionHelix")->trigger();
    auto* mode = find<QComboBox>("comboBox_ModeSelect");
    dialogs.answers = {true};
    mode->setCurrentIndex(4);
    Access::code(*window).Length = 0x3000;
    Access::constArea(*window).Length = 0x1000;

    dialogs.answers = {false};
    mode->setCurrentIndex(2);
    EXPECT_EQ(dialogs.calls.size(), 2u) << "putting the old index back asks nothing";
    EXPECT_EQ(mode->currentIndex(), 4);
    EXPECT_EQ(Access::mode(*window), 4);
    EXPECT_EQ(Access::code(*window).Length, 0x3000u);
    EXPECT_EQ(Access::constArea(*window).Length, 0x1000u);
    EXPECT_TRUE(find<QPushButton>("m_codeFileOpenPushButton")->isEnabled());

    mode->setCurrentIndex(4); // the current mode again: no question
    EXPECT_EQ(dialogs.calls.size(), 2u);
}

// Mode 6 with source index 2 and a loaded Code path. The switch to 2 clears the Code length and
// the path field, keeps the file button enabled because mode 2 enables it, and disables the source
// box showing its first text.
TEST_F(WindowTest, SwitchingFromM6ToM2DropsTheCodeAndResetsTheUserDataSource) {
    makeWindow();
    find<QAction>("actionHelix")->trigger();
    auto* mode = find<QComboBox>("comboBox_ModeSelect");
    auto* source = find<QComboBox>("UserData_ComComboBox");
    dialogs.answers = {true, true};
    mode->setCurrentIndex(6);
    source->setCurrentIndex(2);
    Access::code(*window).Length = 0x3000;
    find<QLineEdit>("m_codeFilePathLineEdit")->setText("/tmp/code.bin");

    mode->setCurrentIndex(2);
    EXPECT_EQ(Access::code(*window).Length, 0u);
    EXPECT_TRUE(find<QLineEdit>("m_codeFilePathLineEdit")->text().isEmpty());
    EXPECT_TRUE(find<QPushButton>("m_codeFileOpenPushButton")->isEnabled());
    EXPECT_EQ(source->currentText(), "无数据");
    EXPECT_FALSE(source->isEnabled());
}

// Index -1 leaves the box with no current item. The source box ends disabled and the code key
// enabled, as for row 0, but unlike a confirmed switch to 0 the key id and the code file button
// stay as mode 5 left them.
TEST_F(WindowTest, ModeBoxWithoutCurrentItemCountsAsM0ButKeepsKeyIdAndFileButtons) {
    makeWindow();
    find<QAction>("actionHelix")->trigger();
    auto* mode = find<QComboBox>("comboBox_ModeSelect");
    dialogs.answers = {true, true};
    mode->setCurrentIndex(5);
    find<QLineEdit>("m_keyIdLineEdit")->setText("5A");

    mode->setCurrentIndex(-1);
    EXPECT_EQ(find<QLineEdit>("m_keyIdLineEdit")->text(), "5A");
    EXPECT_TRUE(find<QPushButton>("m_codeFileOpenPushButton")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("m_codeKeyLineEdit")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("UserData_ComComboBox")->isEnabled());
}
