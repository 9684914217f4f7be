/*
 * Clicking a chip radio button replaces the log with one line naming that chip and marks a chip as
 * chosen. The download button then only warns, naming the checked chip, or asks for a choice
 * first.
 */
#include "checkboard.h"

#include "ui_checkboard.h"

// Without injected dialogs the window creates and owns real widget dialogs; injected ones are only
// borrowed and must outlive the window.
CheckBoard::CheckBoard(QWidget* parent, vz::app::Dialogs* dialogs) : QWidget(parent), ui(new Ui::CheckBoard) {
    if (!dialogs) {
        m_ownDialogs = std::make_unique<vz::app::WidgetDialogs>();
        dialogs = m_ownDialogs.get();
    }
    m_dialogs = dialogs;
    ui->setupUi(this);
}

CheckBoard::~CheckBoard() {
    delete ui;
}

void CheckBoard::chipSelected(const QString& line) {
    ui->textEdit_checkboard_log->clear();
    ui->textEdit_checkboard_log->append(line);
    m_chipChosen = true;
}

void CheckBoard::on_radioButton_LumenChip_clicked() {
    chipSelected("Selected Lumen chip");
}
void CheckBoard::on_radioButton_QuartzChip_clicked() {
    chipSelected("Selected Quartz chip");
}
void CheckBoard::on_radioButton_EmberChip_clicked() {
    chipSelected("Selected Ember chip");
}

void CheckBoard::on_pushButton_CheckBoardDown_clicked() {
    regular_check();
}

bool CheckBoard::regular_check() {
    using Kind = vz::app::Dialogs::Kind;
    // Only a radio click sets the flag, so a button checked by the form alone still counts as no
    // choice.
    if (!m_chipChosen) {
        m_dialogs->message(this, Kind::Warning, "Notice", "请先选择芯片型号！");
        return false;
    }
    if (ui->radioButton_EmberChip->isChecked())
        m_dialogs->message(this, Kind::Warning, "Notice", "Ember！");
    else if (ui->radioButton_LumenChip->isChecked())
        m_dialogs->message(this, Kind::Warning, "Notice", "Lumen！");
    else if (ui->radioButton_QuartzChip->isChecked())
        m_dialogs->message(this, Kind::Warning, "Notice", "Quartz！");
    return true;
}
