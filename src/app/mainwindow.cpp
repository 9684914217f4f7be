/*
 * Builds the main window and keeps its session-wide state. The constructor wires things up in a
 * fixed order: services, form, log pane, combo-box connections, dongle link and a one-second poll
 * timer; it then reads the remembered directories. clearAreas empties the three areas but keeps
 * their package identifiers, and the two mode setters rearrange the form for the assistant or the
 * check-board layout. The settings file is read once during construction and written once from the
 * destructor, both through the same seven-member directory order.
 */
#include "mainwindow.h"

#include "exchange_runner.h"
#include "formats/safe_file.h"
#include "image/layout.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QMovie>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>

namespace {
// Status-bar text shown while m_chipFamily is FamilyNone, as it is at the end of construction.
constexpr const char* kNoFamilyStatus = "   当前芯片型号选择为：【未知，请重新设置！】";
// Period of timerUpDate; 1000 ms gives the one-second probe.
constexpr int kPollIntervalMs = 1000;
} // namespace

MainWindow::MainWindow(QWidget* parent, MainWindowServices services) : QMainWindow(parent), ui(new Ui::MainWindow) {
    // Injected dialogs are borrowed; without them the window owns real widget dialogs, and
    // m_dialogs points at whichever one is used.
    if (services.dialogs) {
        m_dialogs = services.dialogs;
    } else {
        m_ownDialogs = std::make_unique<vz::app::WidgetDialogs>();
        m_dialogs = m_ownDialogs.get();
    }

    buildDongleLink(services);

    setUpForm();
    // Created after setUpForm, because the text edit it writes to exists only once setupUi has
    // run.
    m_log = std::make_unique<vz::app::LogPane>(ui->Otp_OutputTextEdit);
    // Qt 6 combo boxes no longer announce the new text with the index: these two slots get it
    // through an explicit connection.
    connect(ui->UserData_ComComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        on_UserData_ComComboBox_currentIndexChanged(ui->UserData_ComComboBox->itemText(index));
    });
    connect(ui->FastCRC_ComboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { on_FastCRC_ComboBox_currentIndexChanged(ui->FastCRC_ComboBox->itemText(index)); });

    // Runs after the explicit connections and the log pane exist, since it calls both combo-box
    // slots directly to bring the entry fields in line with the boxes' initial text.
    initEntryFields();
    connectDongleLink();

    QPalette palette = this->palette();
    const QBrush background(QPixmap(":/Emberframe.png"));
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, background);
    setPalette(palette);

    ui->menu->menuAction()->setVisible(false);
    // Qt 6 ignores the shortcut of an action whose only widget is a hidden menu; as an action of
    // the window itself F1 keeps opening Help.
    addAction(ui->actionHelp);
    ui->actionLumen->setVisible(false);
    ui->actionQuartz->setVisible(false);
    ui->actionHelix->setText("Sable");

    ui->m_encryptPushButton->setEnabled(false);
    m_plainMovie = new QMovie(":/notjiami.png", QByteArray(), this);
    m_encryptedMovie = new QMovie(":/jiami.png", QByteArray(), this);
    // Runs after both movies are created.
    showEncryptionState(false);

    ui->m_flashChipComboBox->setCurrentIndex(vz::image::kDefaultCapacityIndex);
    clearAreas();

    m_mode = 0;
    ui->comboBox_ModeSelect->setCurrentIndex(0);
    ui->comboBox_ModeSelect->setEnabled(false);
    ui->m_codeFileOpenPushButton->setEnabled(false);
    ui->m_constFileOpenPushButton->setEnabled(false);
    ui->m_configFileOpenPushButton->setEnabled(false);
    ui->UserData_ComComboBox->setCurrentIndex(0);
    ui->UserData_ComComboBox->setEnabled(false);
    ui->m_codeKeyLineEdit->setEnabled(true);

    m_linkSpeed = 1200000;
    ui->action_1Mbps->setChecked(true);

    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &MainWindow::timerUpDate);
    m_pollTimer->start(kPollIntervalMs);

    m_dongleLinked = false;
    m_dongleWasLinked = false;
    ui->m_encryptPushButton->setEnabled(false);
    ui->m_progressBar->setValue(0);

    ui->m_codeKeyLineEdit->clear();
    // Four required hex pairs, uppercased, with '#' as the blank: a complete entry such as 12 - AB
    // - 00 - FF has the eight digits the key slot waits for.
    ui->m_codeKeyLineEdit->setInputMask(">HH - HH - HH - HH;#");
    ui->actionCODE_CONST_DATA->setEnabled(false);

    // Runs after the form exists but before the family reset below; it fills only the seven
    // directory members.
    readSettings();

    m_chipFamily = FamilyNone;
    ui->actionLumen->setChecked(false);
    ui->actionQuartz->setChecked(false);
    ui->actionHelix->setChecked(false);

    ui->Down_Otp_pushButton->setEnabled(false);
    ui->Down_Flash_pushButton->setEnabled(false);

    m_chipStatusLabel = new QLabel(kNoFamilyStatus);
    statusBar()->setStyleSheet("QStatusBar::item{border: 5px}");
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(m_chipStatusLabel, 0);

    ui->label_ConstFileSize->setText(QString());
    ui->label_ConfigFileSize->setText(QString());

    // One to six hex digits, so an offset entry ranges from 0 to FFFFFF; each validator is
    // parented to the window.
    const QRegularExpression offsetPattern("[a-fA-F0-9]{1,6}");
    for (QLineEdit* offset : {ui->m_constOffsetAddrLineEdit, ui->m_configOffsetAddrLineEdit}) {
        offset->setMaxLength(6);
        offset->setValidator(new QRegularExpressionValidator(offsetPattern, this));
    }

    reportDonglesAtStart();
}

namespace {
QLoggingCategory::CategoryFilter g_previousCategoryFilter = nullptr;

// Calls the filter that was installed before, then turns off warnings for the by-name connection
// category only; other categories keep what that filter decided.
void muteSlotsByNameWarnings(QLoggingCategory* category) {
    if (g_previousCategoryFilter)
        g_previousCategoryFilter(category);
    if (qstrcmp(category->categoryName(), "qt.core.qmetaobject.connectslotsbyname") == 0)
        category->setEnabled(QtWarningMsg, false);
}
} // namespace

void MainWindow::setUpForm() {
    // Two slots keep the (QString) signature that Qt 6 combo boxes no longer emit; they are
    // connected explicitly in the constructor, so the by-name connection's warning about them
    // is muted while the form is set up, and only then.
    g_previousCategoryFilter = QLoggingCategory::installFilter(muteSlotsByNameWarnings);
    ui->setupUi(this);
    // Restored right after setupUi, so the muting covers only the form's by-name connections.
    QLoggingCategory::installFilter(g_previousCategoryFilter);
}

// Closes the dongle link while the form still exists; writeSettings reads only the directory
// members and m_chipFamily, not ui, so it can run after ui is deleted.
MainWindow::~MainWindow() {
    closeDongleLink();
    delete ui;
    ui = nullptr;
    writeSettings();
}

void MainWindow::initEntryFields() {
    ui->UserData_LineEdit->setInputMask(">HH-HH-HH-HH-HH-HH-HH-HH;#");
    on_UserData_ComComboBox_currentIndexChanged(ui->UserData_ComComboBox->currentText());
    on_FastCRC_ComboBox_currentIndexChanged(ui->FastCRC_ComboBox->currentText());
    OtpVal.user.Length = 0;
    ui->Otp_OutputTextEdit->setFocus();
}

void MainWindow::clearAreas() {
    // Only the identifier is carried over; every other field returns to its default, and the path,
    // size, CRC and offset fields are emptied to match.
    const std::uint8_t codeId = m_codeAreaPara.Id; // package identifiers survive a reset
    m_codeAreaPara = {};
    m_codeAreaPara.Id = codeId;
    m_codeFilePath.clear();
    ui->m_codeFilePathLineEdit->clear();
    ui->m_codeSizeLabel->clear();
    ui->m_codeCrcLabel->clear();

    const std::uint8_t constId = m_constAreaPara.Id;
    m_constAreaPara = {};
    m_constAreaPara.Id = constId;
    m_constFilePath.clear();
    ui->m_constFilePathLineEdit->clear();
    ui->m_constOffsetAddrLineEdit->clear();
    ui->label_ConstFileSize->clear();

    const std::uint8_t configId = m_configAreaPara.Id;
    m_configAreaPara = {};
    m_configAreaPara.Id = configId;
    m_configFilePath.clear();
    ui->m_configFilePathLineEdit->clear();
    ui->m_configOffsetAddrLineEdit->clear();
    ui->label_ConfigFileSize->clear();

    // Actions that build or export from the areas are disabled, as nothing is loaded.
    ui->actionCODE_CONST_DATA->setEnabled(false);
    ui->actionCODE->setEnabled(false);
    ui->actionExport_Flash_Bin->setEnabled(false);
    ui->actionExport_Flash_Hex->setEnabled(false);
}

void MainWindow::set_KeelsonMode() {
    ui->pushButton_Down_CheckBoard->hide();
    ui->m_progressBar->setGeometry(30, 340, 331, 20);
}

void MainWindow::set_CheckBoardMode() {
    // Hides the area groups and the download and encrypt buttons, leaving the check-board button,
    // its tip label and the log; these are moved up and the window is fixed at 380 by 465.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->groupBox_CodeArea, ui->groupBox_Block, ui->groupBox_Block_2,
                                                      ui->groupBox_OtpArea, ui->Down_Flash_pushButton,
                                                      ui->Down_Otp_pushButton, ui->m_encryptPushButton})
        w->hide();
    ui->pushButton_Down_CheckBoard->setGeometry(10, 50, 341, 43);
    ui->pushButton_Down_CheckBoard->setEnabled(false);
    ui->label_CheckBoardTip->setGeometry(10, 35, 360, 36);
    ui->label_CheckBoardTip->setText("请用校验板下载程序");
    ui->label_CheckBoardTip->setStyleSheet("color: rgb(0, 0, 255);");
    QFont tipFont = ui->label_CheckBoardTip->font();
    tipFont.setPointSize(30);
    ui->label_CheckBoardTip->setFont(tipFont);
    ui->Otp_OutputTextEdit->setGeometry(10, 95, 360, 195);
    setFixedSize(380, 465);
}

// ---- settings file ------------------------------------------------------------------------

void MainWindow::readSettings() {
    QFile file(vz::app::kSettingsFileName);
    // Without a readable settings file, every remembered directory starts at the current
    // directory.
    if (!file.open(QIODevice::ReadOnly)) {
        for (QString* dir : directoryMembers(*this))
            *dir = QDir::currentPath();
        return;
    }
    // At most kSettingsReadLimit bytes are read; the parsed lines are indexed in the same order as
    // directoryMembers.
    const QByteArray content = file.read(vz::app::kSettingsReadLimit);
    const auto lines = vz::app::parseSettings(std::string_view(content.constData(), std::size_t(content.size())));
    const auto members = directoryMembers(*this);
    for (std::size_t i = 0; i < members.size(); ++i)
        *members[i] = QString::fromStdString(lines[i]);
}

void MainWindow::writeSettings() const {
    vz::app::DirectoryLines lines;
    const auto members = directoryMembers(*this);
    for (std::size_t i = 0; i < members.size(); ++i)
        lines[i] = members[i]->toStdString();
    // Written to a temporary file and renamed, so a failed write keeps the previous file. QSaveFile
    // gives the new file the old one's permissions, and writes in place when the directory takes
    // no temporary file. A settings file the user made read-only is left alone, by the same rule
    // as the exports (a run as root included).
    if (QFileInfo::exists(vz::app::kSettingsFileName) && !vz::formats::userMayWrite(vz::app::kSettingsFileName))
        return;
    QSaveFile file(vz::app::kSettingsFileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return; // an unwritable settings file is skipped without a word
    // The chip family is written along with the seven directory lines.
    const std::string bytes = vz::app::formatSettings(m_chipFamily, lines);
    file.write(bytes.data(), qint64(bytes.size()));
    file.commit();
}
