/*
 * Start-up chooser: the two check boxes act as a pair, and confirming shows the already-built main
 * window in the chosen layout and closes the chooser.
 */
#include "formload.h"

#include "ui_formload.h"
#include "version.h"

FormLoad::FormLoad(QWidget* parent, MainWindowServices services) : QWidget(parent), ui(new Ui::FormLoad) {
    ui->setupUi(this);
    ui->checkBox_keelson_ui->setChecked(true);
    // Built before any choice and without a parent; the unique_ptr owns it, so it lives only as
    // long as this chooser does.
    m_mainWindow = std::make_unique<MainWindow>(nullptr, services);
    QPalette palette = this->palette();
    const QBrush background(QPixmap(":/Emberframe.png"));
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, background);
    setPalette(palette);
}

FormLoad::~FormLoad() {
    delete ui;
}

void FormLoad::on_checkBox_keelson_ui_clicked() {
    ui->checkBox_checkBoard_ui->setChecked(false);
}

void FormLoad::on_checkBox_checkBoard_ui_clicked() {
    ui->checkBox_keelson_ui->setChecked(false);
}

void FormLoad::on_pushButton_confirm_clicked() {
    if (ui->checkBox_keelson_ui->isChecked()) {
        m_mainWindow->show();
        m_mainWindow->setWindowTitle(vz::app::versionText("Keelson V%d.%d.%d"));
        m_mainWindow->set_KeelsonMode();
        close();
    }
    // With neither box checked (clicking the checked one clears it), confirm does nothing and the
    // chooser stays open.
    if (ui->checkBox_checkBoard_ui->isChecked()) {
        m_mainWindow->show();
        m_mainWindow->setWindowTitle(vz::app::versionText("CheckBoard V%d.%d.%d"));
        m_mainWindow->set_CheckBoardMode();
        close();
    }
}

void FormLoad::on_pushButton_cancel_clicked() {
    close();
}
