// The form as built, the window's initial state, the log helper, About and Help.

#include "main_window_access.h"
#include "startup.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QValidator>

using Kind = vz::app::Dialogs::Kind;

namespace {

// Checks the main window against its form description and its starting behaviour, using the
// WindowTest fixture: makeWindow builds the window, find looks widgets up by the names the form
// gives them, and a dialogs fake records boxes and opened documents. kFormRows lists each form
// widget with its class, parent, geometry and shown text, and shownText, itemsOf and entriesOf
// turn widgets into values that can be compared. Tests of the form as built call only makeWindow.
// Those of the later layout also run set_KeelsonMode or prepareMainWindow, which move the progress
// bar and hide the check button. The last tests change process-wide state and restore it.
struct FormRow {
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry;
    const char* text; ///< text or title; nullptr where the element has none
};

// Every widget of the form with its class, parent, geometry and text.
const FormRow kFormRows[] = {
    {"groupBox_OtpArea", "QGroupBox", "centralWidget", {10, 10, 360, 281}, "Efuse数据"},
    {"OpenUserFile_PushButton", "QPushButton", "groupBox_OtpArea", {20, 148, 71, 23}, "加载文件"},
    {"label_UserData", "QLabel", "groupBox_OtpArea", {30, 120, 61, 20}, "用户数据："},
    {"label_UserKey", "QLabel", "groupBox_OtpArea", {30, 240, 61, 16}, "密    码："},
    {"m_codeKeyLineEdit", "QLineEdit", "groupBox_OtpArea", {100, 240, 241, 20}, nullptr},
    {"label_ModeSelect", "QLabel", "groupBox_OtpArea", {30, 30, 61, 20}, "模式选择："},
    {"UserFile_LineEdit", "QLineEdit", "groupBox_OtpArea", {100, 150, 241, 20}, ""},
    {"UserData_LineEdit", "QLineEdit", "groupBox_OtpArea", {99, 120, 241, 20}, "11-22-33-44-55-66-77-88"},
    {"UserData_ComComboBox", "QComboBox", "groupBox_OtpArea", {100, 90, 100, 20}, nullptr},
    {"groupBox_UserData", "QGroupBox", "groupBox_OtpArea", {10, 190, 341, 16}, ""},
    {"comboBox_ModeSelect", "QComboBox", "groupBox_OtpArea", {100, 30, 241, 20}, nullptr},
    {"groupBox_ModeSelect", "QGroupBox", "groupBox_OtpArea", {10, 70, 341, 16}, ""},
    {"label_UserSelect", "QLabel", "groupBox_OtpArea", {30, 95, 54, 12}, "方式选择："},
    {"label_KeyId", "QLabel", "groupBox_OtpArea", {30, 212, 61, 16}, "KEY   ID："},
    {"m_keyIdLineEdit", "QLineEdit", "groupBox_OtpArea", {115, 210, 85, 20}, ""},
    {"label_8", "QLabel", "groupBox_OtpArea", {100, 213, 16, 16}, "0x"},
    {"groupBox_CodeArea", "QGroupBox", "centralWidget", {380, 10, 360, 171}, "Code数据"},
    {"m_codeFileOpenPushButton", "QPushButton", "groupBox_CodeArea", {12, 30, 75, 23}, "加载代码"},
    {"m_codeFilePathLineEdit", "QLineEdit", "groupBox_CodeArea", {99, 30, 251, 20}, ""},
    {"label_CrcSelect", "QLabel", "groupBox_CodeArea", {20, 70, 71, 16}, "CRC 选择："},
    {"FastCRC_ComboBox", "QComboBox", "groupBox_CodeArea", {100, 68, 81, 20}, nullptr},
    {"label_CodeSize", "QLabel", "groupBox_CodeArea", {20, 125, 61, 16}, "大    小："},
    {"m_codeSizeLabel", "QLabel", "groupBox_CodeArea", {100, 125, 81, 16}, nullptr},
    {"label_CodeCrc", "QLabel", "groupBox_CodeArea", {20, 145, 61, 16}, "CRC   值："},
    {"m_codeCrcLabel", "QLabel", "groupBox_CodeArea", {100, 145, 81, 16}, nullptr},
    {"groupBox_2", "QGroupBox", "groupBox_CodeArea", {230, 60, 101, 101}, ""},
    {"label_7", "QLabel", "groupBox_2", {0, 0, 101, 101}, nullptr},
    {"label_CapSize", "QLabel", "groupBox_CodeArea", {20, 97, 71, 16}, "容量限制："},
    {"m_flashChipComboBox", "QComboBox", "groupBox_CodeArea", {100, 95, 81, 20}, nullptr},
    {"groupBox_Block", "QGroupBox", "centralWidget", {380, 190, 361, 101}, "Const数据"},
    {"m_constFilePathLineEdit", "QLineEdit", "groupBox_Block", {100, 70, 251, 20}, ""},
    {"m_constFileOpenPushButton", "QPushButton", "groupBox_Block", {10, 70, 71, 23}, "加载Const"},
    {"label_4", "QLabel", "groupBox_Block", {20, 20, 61, 16}, "文件大小："},
    {"label_2", "QLabel", "groupBox_Block", {20, 44, 54, 12}, "偏移地址："},
    {"m_constOffsetAddrLineEdit", "QLineEdit", "groupBox_Block", {115, 40, 66, 20}, ""},
    {"label_ConstFileSize", "QLabel", "groupBox_Block", {100, 20, 81, 16}, ""},
    {"label_3", "QLabel", "groupBox_Block", {100, 42, 16, 16}, "0x"},
    {"groupBox_Block_2", "QGroupBox", "centralWidget", {380, 300, 361, 111}, "Config数据"},
    {"m_configFilePathLineEdit", "QLineEdit", "groupBox_Block_2", {100, 80, 251, 20}, ""},
    {"m_configFileOpenPushButton", "QPushButton", "groupBox_Block_2", {10, 80, 71, 23}, "加载Config"},
    {"label", "QLabel", "groupBox_Block_2", {20, 20, 61, 16}, "文件大小："},
    {"label_5", "QLabel", "groupBox_Block_2", {20, 48, 54, 12}, "偏移地址："},
    {"m_configOffsetAddrLineEdit", "QLineEdit", "groupBox_Block_2", {115, 44, 66, 20}, ""},
    {"label_ConfigFileSize", "QLabel", "groupBox_Block_2", {100, 20, 81, 16}, ""},
    {"label_6", "QLabel", "groupBox_Block_2", {100, 45, 16, 16}, "0x"},
    {"Otp_OutputTextEdit", "QTextEdit", "centralWidget", {9, 420, 731, 141}, nullptr},
    {"m_encryptPushButton", "QPushButton", "centralWidget", {280, 380, 81, 23}, "代码加密"},
    {"Down_Flash_pushButton", "QPushButton", "centralWidget", {150, 380, 81, 23}, "升级下载"},
    {"Down_Otp_pushButton", "QPushButton", "centralWidget", {20, 380, 81, 23}, "烧录下载"},
    {"m_progressBar", "QProgressBar", "centralWidget", {30, 320, 331, 20}, nullptr},
    {"groupBox_Operate", "QGroupBox", "centralWidget", {10, 300, 361, 111}, "相关操作"},
    {"groupBox_CodeEncryption", "QGroupBox", "groupBox_Operate", {10, 110, 341, 16}, ""},
    {"pushButton_Down_CheckBoard", "QPushButton", "groupBox_Operate", {10, 50, 341, 23}, "校验下载"},
    {"label_CheckBoardTip", "QLabel", "centralWidget", {170, 0, 31, 16}, ""},
};

// Maps a widget to the string the user sees. QGroupBox is tested first because it has a title, not
// text. Any other class gives an empty string, which is why rows for combo boxes, text edits and
// progress bars carry nullptr and are never compared.
QString shownText(QWidget* w) {
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return {};
}

// Collects item texts in index order so a whole list is compared in one expectation; an empty box
// gives an empty list.
QStringList itemsOf(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Describes a menu by its actions' object names, writing each separator as "|" so the tests also
// pin where separators fall.
QStringList entriesOf(QMenu* menu) {
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    return entries;
}

} // namespace

TEST_F(WindowTest, FormElementsHaveTheirClassParentGeometryAndText) {
    makeWindow();
    for (const FormRow& row : kFormRows) {
        SCOPED_TRACE(row.name);
        // The class name must match exactly, so a subclass fails, and the geometry is in parent
        // coordinates; an ASSERT here ends the whole test at the first missing widget.
        auto* w = find<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        ASSERT_NE(w->parentWidget(), nullptr);
        // Object names are plain ASCII, so Latin-1 is enough, while the shown texts hold Chinese
        // and are read as UTF-8.
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(w->geometry(), row.geometry);
        // nullptr means there is nothing to compare; an empty string, as for the path entries,
        // demands that the text really is empty.
        if (row.text) {
            EXPECT_EQ(shownText(w), QString::fromUtf8(row.text));
        }
    }
}

TEST_F(WindowTest, FormItemListsPropertiesMenusStackingAndTabOrder) {
    makeWindow();
    EXPECT_EQ(window->objectName(), "MainWindow");
    // Equal size, minimum and maximum pin the window to a fixed 750 by 615.
    EXPECT_EQ(window->size(), QSize(750, 615));
    EXPECT_EQ(window->minimumSize(), QSize(750, 615));
    EXPECT_EQ(window->maximumSize(), QSize(750, 615));
    EXPECT_TRUE(window->windowTitle().isEmpty()) << "the entry sets the title";
    EXPECT_FALSE(window->windowIcon().isNull());

    EXPECT_EQ(itemsOf(find<QComboBox>("UserData_ComComboBox")), QStringList({"无数据", "Input Data", "Config File"}));
    EXPECT_EQ(itemsOf(find<QComboBox>("comboBox_ModeSelect")),
              QStringList({"M0.仅烧录KEY", "M1.仅烧录UserData", "M2.仅升级Flash", "M3.烧录KEY + 烧录UserData",
                           "M4.升级Flash + 烧录KEY", "M5.升级Flash + 烧录UserData",
                           "M6.升级Flash + 烧录KEY + 烧录UserData", "M7.【KEY校验】"}));
    EXPECT_EQ(itemsOf(find<QComboBox>("FastCRC_ComboBox")), QStringList({"All", "4KB", "32KB", "64KB"}));
    EXPECT_EQ(itemsOf(find<QComboBox>("m_flashChipComboBox")),
              QStringList({"128KB", "256KB", "512KB", "1MB", "2MB", "4MB", "8MB", "16MB"}));

    EXPECT_TRUE(find<QGroupBox>("groupBox_UserData")->isFlat());
    EXPECT_TRUE(find<QGroupBox>("groupBox_ModeSelect")->isFlat());
    EXPECT_TRUE(find<QGroupBox>("groupBox_CodeEncryption")->isFlat());
    EXPECT_FALSE(find<QGroupBox>("groupBox_OtpArea")->isFlat());
    EXPECT_EQ(find<QGroupBox>("groupBox_OtpArea")->maximumWidth(), 360);
    EXPECT_TRUE(find<QLineEdit>("m_keyIdLineEdit")->isReadOnly());
    EXPECT_TRUE(find<QLineEdit>("m_codeFilePathLineEdit")->isReadOnly());
    EXPECT_TRUE(find<QTextEdit>("Otp_OutputTextEdit")->isReadOnly());
    EXPECT_EQ(find<QLineEdit>("m_codeKeyLineEdit")->alignment(), Qt::AlignCenter);
    EXPECT_FALSE(find<QPushButton>("m_encryptPushButton")->icon().isNull());

    auto* bar = window->menuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "menuBar");
    QStringList menus;
    for (QAction* a : bar->actions())
        menus << a->menu()->objectName() + ":" + a->text();
    EXPECT_EQ(menus,
              QStringList({"menu_3:芯片型号", "menuFlint_tools:导出", "menu_2:导入", "menu_4:传输速率", "menu:帮助"}));
    EXPECT_EQ(entriesOf(find<QMenu>("menu_3")), QStringList({"actionLumen", "|", "actionQuartz", "|", "actionHelix"}));
    EXPECT_EQ(entriesOf(find<QMenu>("menuFlint_tools")),
              QStringList({"actionCODE_CONST_DATA", "|", "actionExport_Flash_Bin", "actionExport_Flash_Hex", "|",
                           "actionCODE"}));
    EXPECT_EQ(entriesOf(find<QMenu>("menu_2")), QStringList({"actionKbxImport"}));
    EXPECT_EQ(entriesOf(find<QMenu>("menu_4")),
              QStringList({"action_1Mbps", "|", "action_2Mbps", "|", "action_4Mbps"}));
    EXPECT_EQ(entriesOf(find<QMenu>("menu")), QStringList({"actionHelp", "actionAbout"}));
    auto* cobalt = find<QAction>("actionCobalt");
    EXPECT_EQ(cobalt->text(), "Cobalt系列");
    // associatedObjects lists what the action was added to; only nothing or the window itself is
    // allowed, so the action belongs to no menu.
    EXPECT_TRUE(cobalt->associatedObjects().isEmpty() ||
                (cobalt->associatedObjects().size() == 1 && cobalt->associatedObjects()[0] == window.get()))
        << "Cobalt is in no menu";
    EXPECT_EQ(find<QAction>("actionHelp")->shortcut(), QKeySequence("F1"));

    // Later-raised widgets come later among the central widget's children.
    const QObjectList children = find<QWidget>("centralWidget")->children();
    const char* raised[] = {"groupBox_Operate",      "groupBox_OtpArea",    "groupBox_CodeArea",   "groupBox_Block",
                            "groupBox_Block_2",      "Otp_OutputTextEdit",  "m_encryptPushButton", "m_progressBar",
                            "Down_Flash_pushButton", "Down_Otp_pushButton", "label_CheckBoardTip"};
    // previous starts at -1, so a name missing from the children (indexOf gives -1) fails even in
    // first place; if one name sits at index 4, the next must be at 5 or later.
    qsizetype previous = -1;
    for (const char* name : raised) {
        const qsizetype at = children.indexOf(find<QWidget>(name));
        EXPECT_GT(at, previous) << name << " is not above the one raised before it";
        previous = at;
    }

    const char* tabs[] = {"m_codeFileOpenPushButton", "m_codeFilePathLineEdit",    "m_encryptPushButton",
                          "m_flashChipComboBox",      "m_constFileOpenPushButton", "m_constFilePathLineEdit"};
    // Six names give five consecutive links, and each must be direct, with no other widget between
    // them in the focus chain.
    for (std::size_t i = 0; i + 1 < std::size(tabs); ++i)
        EXPECT_EQ(find<QWidget>(tabs[i])->nextInFocusChain(), find<QWidget>(tabs[i + 1])) << tabs[i];
}

TEST_F(WindowTest, InitialStateAfterTheConstructorAndTheAssistantLayout) {
    makeWindow();
    // This layout step runs on top of construction, so the progress bar is expected at y 340 here,
    // not at the 320 the form gives it.
    window->set_KeelsonMode();

    EXPECT_FALSE(find<QAction>("actionLumen")->isVisible());
    EXPECT_FALSE(find<QAction>("actionQuartz")->isVisible());
    auto* helix = find<QAction>("actionHelix");
    EXPECT_TRUE(helix->isVisible());
    EXPECT_EQ(helix->text(), "Sable");
    EXPECT_FALSE(helix->isChecked());
    EXPECT_FALSE(find<QMenu>("menu")->menuAction()->isVisible()) << "the Help menu is not in the menu bar";

    // Only the first rate action is checked, and its text names 1.2 Mbps, the rate linkSpeed
    // reports below as 1200000.
    EXPECT_TRUE(find<QAction>("action_1Mbps")->isChecked());
    EXPECT_FALSE(find<QAction>("action_2Mbps")->isChecked());
    EXPECT_FALSE(find<QAction>("action_4Mbps")->isChecked());
    EXPECT_EQ(find<QAction>("action_1Mbps")->text(), "低速 1.2Mbps");
    // Every export action starts disabled, while import stays available.
    for (const char* exportAction :
         {"actionCODE_CONST_DATA", "actionCODE", "actionExport_Flash_Bin", "actionExport_Flash_Hex"})
        EXPECT_FALSE(find<QAction>(exportAction)->isEnabled()) << exportAction;
    EXPECT_TRUE(find<QAction>("actionKbxImport")->isEnabled());

    auto* mode = find<QComboBox>("comboBox_ModeSelect");
    EXPECT_EQ(mode->currentText(), "M0.仅烧录KEY");
    EXPECT_FALSE(mode->isEnabled());
    auto* source = find<QComboBox>("UserData_ComComboBox");
    EXPECT_EQ(source->currentIndex(), 0);
    EXPECT_FALSE(source->isEnabled());
    auto* key = find<QLineEdit>("m_codeKeyLineEdit");
    EXPECT_TRUE(key->isEnabled());
    EXPECT_EQ(key->text(), " -  -  - ") << "an empty mask shows only its separators";
    // '>' upper-cases what is typed, each H needs one hex digit, and ';#' makes '#' the blank for
    // empty positions; spaces and dashes are literal separators.
    EXPECT_EQ(key->inputMask(), ">HH - HH - HH - HH;#");
    EXPECT_EQ(find<QLineEdit>("UserData_LineEdit")->inputMask(), ">HH-HH-HH-HH-HH-HH-HH-HH;#");
    for (const char* button : {"m_codeFileOpenPushButton", "m_constFileOpenPushButton", "m_configFileOpenPushButton",
                               "Down_Flash_pushButton", "Down_Otp_pushButton", "m_encryptPushButton"})
        EXPECT_FALSE(find<QPushButton>(button)->isEnabled()) << button;
    EXPECT_EQ(find<QComboBox>("m_flashChipComboBox")->currentText(), "2MB");
    EXPECT_FALSE(find<QComboBox>("FastCRC_ComboBox")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("pushButton_Down_CheckBoard")->isHidden());

    auto* progress = find<QProgressBar>("m_progressBar");
    EXPECT_EQ(progress->value(), 0);
    EXPECT_EQ(progress->geometry(), QRect(30, 340, 331, 20));
    ASSERT_NE(find<QLabel>("label_7")->movie(), nullptr);
    // The label shows its picture through a QMovie, so the picture is identified by the movie's
    // file name.
    EXPECT_EQ(find<QLabel>("label_7")->movie()->fileName(), ":/notjiami.png");
    EXPECT_TRUE(find<QLabel>("m_codeSizeLabel")->text().isEmpty());
    EXPECT_TRUE(find<QLabel>("label_ConstFileSize")->text().isEmpty());
    EXPECT_TRUE(find<QTextEdit>("Otp_OutputTextEdit")->toPlainText().isEmpty());

    // The chip label is the status bar's first QLabel child; the assertion guards the front()
    // call.
    const auto statusLabels = window->statusBar()->findChildren<QLabel*>();
    ASSERT_FALSE(statusLabels.isEmpty());
    EXPECT_EQ(statusLabels.front()->text(), "   当前芯片型号选择为：【未知，请重新设置！】");
    EXPECT_FALSE(window->statusBar()->isSizeGripEnabled());

    // MainWindowTestAccess reads private state that no widget shows.
    EXPECT_EQ(MainWindowTestAccess::mode(*window), 0);
    EXPECT_EQ(MainWindowTestAccess::chipFamily(*window), 255u);
    EXPECT_EQ(MainWindowTestAccess::linkSpeed(*window), 1200000u);
    EXPECT_EQ(MainWindowTestAccess::otp(*window).user.Length, 0u);
}

TEST_F(WindowTest, OffsetEntriesTakeOneToSixHexDigitsOnly) {
    makeWindow();
    // 'x' makes "0x10" invalid, and seven digits fail in the validator itself, which does not know
    // maxLength. An empty entry counts as Intermediate, so it may stay blank while typing.
    for (const char* name : {"m_constOffsetAddrLineEdit", "m_configOffsetAddrLineEdit"}) {
        auto* entry = find<QLineEdit>(name);
        EXPECT_EQ(entry->maxLength(), 6);
        const QValidator* validator = entry->validator();
        ASSERT_NE(validator, nullptr);
        struct Case {
            const char* typed;
            QValidator::State expected;
        } cases[] = {{"aF09", QValidator::Acceptable}, {"FFFFFF", QValidator::Acceptable},
                     {"12g", QValidator::Invalid},     {"0x10", QValidator::Invalid},
                     {"1234567", QValidator::Invalid}, {"", QValidator::Intermediate}};
        for (const Case& c : cases) {
            // validate takes its text and position by non-const reference, so each case gets its
            // own copy.
            QString text = c.typed;
            int pos = 0;
            EXPECT_EQ(validator->validate(text, pos), c.expected) << name << " '" << c.typed << "'";
        }
    }
}

TEST_F(WindowTest, WatcherLinesWithWarningAreRedAndTheNextLineBlack) {
    makeWindow();
    // This line ends in a newline and leaves an empty block behind, which the loop below skips so
    // that only the three messages are compared.
    window->LinkInfoSlot("【Warning】Not allow two USB plug in PC at the same time!\n");
    window->LinkInfoSlot("a warning in lower case");
    window->LinkInfoSlot("Ruz Iroziz USB has connected!");

    auto colourOf = [](const QTextBlock& block) { return block.begin().fragment().charFormat().foreground().color(); };
    const QTextDocument* log = find<QTextEdit>("Otp_OutputTextEdit")->document();
    QStringList lines;
    QList<QColor> colours;
    for (QTextBlock b = log->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty())
            continue;
        lines << b.text();
        colours << colourOf(b);
    }
    ASSERT_EQ(lines.size(), 3) << lines.join(" / ").toStdString();
    EXPECT_EQ(colours[0], QColor(Qt::red));
    // Lower-case "warning" stays black, so matching is case-sensitive, and red does not carry over
    // to the line after a red one.
    EXPECT_EQ(colours[1], QColor(Qt::black));
    EXPECT_EQ(colours[2], QColor(Qt::black));
    EXPECT_EQ(lines[2], "Ruz Iroziz USB has connected!");
}

TEST_F(WindowTest, ProgressSlotMovesTheBar) {
    makeWindow();
    window->ShowProgressSlot(25);
    EXPECT_EQ(find<QProgressBar>("m_progressBar")->value(), 25);
}

TEST_F(WindowTest, AboutShowsTheVersionTextAndTheWindowIcon) {
    makeWindow();
    find<QAction>("actionAbout")->trigger();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, Kind::About);
    EXPECT_EQ(dialogs.calls[0].title, "关于【版本说明】");
    EXPECT_TRUE(dialogs.calls[0].text.startsWith("\nKeelson Version V1.2.1\n\n"));
    EXPECT_TRUE(dialogs.calls[0].text.endsWith("\n"));
    // The text starts with three newlines and ends with one, so a count of four leaves exactly one
    // line after the version.
    EXPECT_EQ(dialogs.calls[0].text.count('\n'), 4) << "one rights line after the version";
    EXPECT_FALSE(dialogs.aboutIcon.isNull());
}

TEST_F(WindowTest, HelpOpensTheDocumentOfTheCurrentDirectoryOrSaysItCannot) {
    makeWindow();
    // The document is looked for in the working directory given by workDir. With no file there,
    // the error box is the only outcome.
    find<QAction>("actionHelp")->trigger();
    ASSERT_EQ(dialogs.calls.size(), 1u) << "no help document here";
    EXPECT_EQ(dialogs.calls[0].kind, Kind::Information);
    EXPECT_EQ(dialogs.calls[0].title, "Error");
    EXPECT_EQ(dialogs.calls[0].text, "Cannot open help document.");
    EXPECT_TRUE(dialogs.openedDocuments.isEmpty());

    // An empty file is enough; its absolute path goes to the dialogs fake and no box appears.
    QFile pdf(QDir(workDir()).filePath("Keelson Help.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    find<QAction>("actionHelp")->trigger();
    EXPECT_EQ(dialogs.calls.size(), 1u) << "opened without a box";
    ASSERT_EQ(dialogs.openedDocuments.size(), 1);
    EXPECT_EQ(dialogs.openedDocuments[0], QDir(workDir()).absoluteFilePath("Keelson Help.pdf"));

    // When the open is reported as failed, the same error box as for a missing file appears as the
    // second call.
    dialogs.openDocumentSucceeds = false;
    find<QAction>("actionHelp")->trigger();
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[1].text, "Cannot open help document.");
}

TEST_F(WindowTest, F1OpensHelpWhileTheHelpMenuIsHidden) {
    makeWindow();
    ASSERT_FALSE(find<QMenu>("menu")->menuAction()->isVisible());
    QFile pdf(QDir(workDir()).filePath("Keelson Help.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    // Shortcuts reach only the active window, so the window is shown and activated before F1 is
    // sent.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_F1);
    // No box means the document was found and opened, although the Help menu is hidden from the
    // bar.
    EXPECT_TRUE(dialogs.calls.empty());
    ASSERT_EQ(dialogs.openedDocuments.size(), 1) << "F1 reached Help";
    EXPECT_EQ(dialogs.openedDocuments[0], QDir(workDir()).absoluteFilePath("Keelson Help.pdf"));
}

TEST_F(WindowTest, StartUpGivesTheVersionTitleTheTwelvePixelFontAndTheAssistantLayout) {
    // prepareMainWindow changes the application-wide font. The old one is kept and put back at the
    // end so later tests in the process are unaffected.
    const QFont before = QApplication::font();
    makeWindow();
    vz::app::prepareMainWindow(*window);
    EXPECT_EQ(window->windowTitle(), "Veloran Vizovevuz V1.2.1");
    EXPECT_EQ(QApplication::font().pixelSize(), 12);
    EXPECT_EQ(find<QWidget>("m_progressBar")->geometry(), QRect(30, 340, 331, 20));
    EXPECT_TRUE(find<QWidget>("pushButton_Down_CheckBoard")->isHidden());
    QApplication::setFont(before);
}

TEST_F(WindowTest, PluginsOfTheWorkingDirectoryComeFirst) {
    ASSERT_TRUE(QDir(workDir()).mkdir("plugins"));
    const QStringList before = QCoreApplication::libraryPaths();
    vz::app::addWorkingDirectoryPlugins();
    // canonicalPath resolves links so the directory compares equal to the one prepended; the
    // global library paths are restored afterwards.
    EXPECT_EQ(QCoreApplication::libraryPaths().value(0), QDir(workDir()).canonicalPath() + "/plugins");
    QCoreApplication::setLibraryPaths(before);
}

TEST(Pictures, EveryPictureIsCompiledInAtItsSize) {
    const struct {
        const char* path;
        QSize size;
    } pictures[] = {
        {":/tarnwell.ico", {128, 128}},      {":/Emberframe.png", {1087, 785}}, {":/OpenCodeFile.png", {264, 201}},
        {":/Encrypt.png", {128, 128}},       {":/OtpDownload.png", {128, 128}}, {":/FlashDownload.png", {128, 128}},
        {":/CheckData80.png.png", {80, 80}}, {":/jiami.png", {102, 102}},       {":/notjiami.png", {102, 102}}};
    // A picture missing from the compiled-in resources gives a null image, whose size never
    // matches.
    for (const auto& picture : pictures)
        EXPECT_EQ(QImage(picture.path).size(), picture.size) << picture.path;
}
