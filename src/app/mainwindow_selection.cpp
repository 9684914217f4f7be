// Chip family, link speed and operating mode: what each choice stores and which controls it
// enables.

#include "mainwindow.h"

#include "program/selection.h"
#include "ui_mainwindow.h"

#include <QLabel>

namespace {

using vz::program::SpeedChoice;

struct FamilyRow {
    const char* status;
    vz::program::ChipFamily family;
};

FamilyRow familyRow(MainWindow::ChipFamily family) {
    switch (family) {
    case MainWindow::FamilyLumen:
        return {"   当前芯片型号选择为：【Lumen系列】", vz::program::ChipFamily::Lumen};
    case MainWindow::FamilyQuartz:
        return {"   当前芯片型号选择为：【Quartz系列】", vz::program::ChipFamily::Quartz};
    default:
        return {"   当前芯片型号选择为：【Sable系列】", vz::program::ChipFamily::Helix};
    }
}

} // namespace

void MainWindow::on_actionLumen_triggered() {
    chooseFamily(FamilyLumen);
}
void MainWindow::on_actionQuartz_triggered() {
    chooseFamily(FamilyQuartz);
}
void MainWindow::on_actionHelix_triggered() {
    chooseFamily(FamilyHelix);
}
void MainWindow::on_actionCobalt_triggered() {}

void MainWindow::chooseFamily(ChipFamily family) {
    const FamilyRow row = familyRow(family);
    // A family with one speed (Lumen) shows only the first entry, relabelled; one without the
    // fastest (Quartz) shows it disabled.
    const bool oneSpeed = !vz::program::speedOffered(row.family, SpeedChoice::Medium);
    const bool fourMbps = vz::program::speedOffered(row.family, SpeedChoice::High);
    ui->action_1Mbps->setEnabled(true);
    ui->action_2Mbps->setEnabled(true);
    ui->action_4Mbps->setEnabled(true);
    ui->action_1Mbps->setText(oneSpeed ? "高速 3.0Mbps" : "低速 1.2Mbps");
    ui->action_2Mbps->setVisible(!oneSpeed);
    ui->action_4Mbps->setVisible(!oneSpeed);

    ui->comboBox_ModeSelect->setEnabled(true);
    ui->Down_Flash_pushButton->setEnabled(true);
    ui->Down_Otp_pushButton->setEnabled(true);

    m_chipStatusLabel->setText(row.status);
    m_chipFamily = family;
    ui->actionLumen->setChecked(family == FamilyLumen);
    ui->actionQuartz->setChecked(family == FamilyQuartz);
    ui->actionHelix->setChecked(family == FamilyHelix);
    ui->actionCobalt->setChecked(false);

    ui->action_1Mbps->setChecked(true);
    if (!oneSpeed) { // under Lumen the other two are hidden and left as they are
        ui->action_2Mbps->setChecked(false);
        ui->action_4Mbps->setChecked(false);
    }
    m_linkSpeed = vz::program::linkSpeedOf(SpeedChoice::Low);
    if (!oneSpeed && !fourMbps) // a hidden entry stays enabled, as the menu had it
        ui->action_4Mbps->setEnabled(false);

    const auto block = vz::program::familyDataBlock(row.family);
    m_familyBlob.assign(block.begin(), block.end());
    m_familyBlobSize = std::uint32_t(m_familyBlob.size());

    ui->pushButton_Down_CheckBoard->setEnabled(true);
}

void MainWindow::on_action_1Mbps_triggered() {
    chooseLinkSpeed(ui->action_1Mbps, vz::program::linkSpeedOf(SpeedChoice::Low));
}
void MainWindow::on_action_2Mbps_triggered() {
    chooseLinkSpeed(ui->action_2Mbps, vz::program::linkSpeedOf(SpeedChoice::Medium));
}
void MainWindow::on_action_4Mbps_triggered() {
    chooseLinkSpeed(ui->action_4Mbps, vz::program::linkSpeedOf(SpeedChoice::High));
}

void MainWindow::chooseLinkSpeed(QAction* chosen, std::uint32_t bitsPerSecond) {
    for (QAction* speed : {ui->action_1Mbps, ui->action_2Mbps, ui->action_4Mbps})
        speed->setChecked(speed == chosen);
    m_linkSpeed = bitsPerSecond;
}

void MainWindow::on_comboBox_ModeSelect_currentIndexChanged(int index) {
    if (index == m_mode)
        return; // also the way back in when a refusal below puts the old index back
    if (!dialogs().askYesNo(this, "Change Mode", "All data will be replaced, really do?")) {
        ui->comboBox_ModeSelect->setCurrentIndex(m_mode);
        return;
    }
    m_mode = static_cast<std::uint8_t>(index);
    clearAreas();
    ui->m_codeFileOpenPushButton->setEnabled(true);
    ui->m_constFileOpenPushButton->setEnabled(true);
    ui->m_configFileOpenPushButton->setEnabled(true);
    applyModeRow(index);
}

void MainWindow::applyModeRow(int index) {
    // With no current item the box is treated as M0, but the Key ID and the file-open
    // buttons keep their state.
    const bool known = index >= 0 && index < vz::program::kModeCount;
    const vz::program::ModeRow row = vz::program::modeRow(index);
    if (row.userDataSource) {
        ui->UserData_ComComboBox->setEnabled(true);
    } else {
        ui->UserData_ComComboBox->setCurrentIndex(0);
        ui->UserData_ComComboBox->setEnabled(false);
    }
    ui->m_codeKeyLineEdit->setEnabled(row.codeKey);
    ui->m_codeKeyLineEdit->clear();
    if (!known)
        return;
    ui->m_keyIdLineEdit->clear();
    if (!row.fileOpen) {
        ui->m_codeFileOpenPushButton->setEnabled(false);
        ui->m_constFileOpenPushButton->setEnabled(false);
        ui->m_configFileOpenPushButton->setEnabled(false);
    }
}
