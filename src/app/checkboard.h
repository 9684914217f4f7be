#pragma once
// A small window with a chip choice and a download button of its own; it performs no
// transfer itself and only names the chip that would be programmed.

#include "dialogs.h"

#include <QWidget>
#include <memory>

namespace Ui {
class CheckBoard;
}

class CheckBoard : public QWidget {
    Q_OBJECT

public:
    explicit CheckBoard(QWidget* parent = nullptr, vz::app::Dialogs* dialogs = nullptr);
    ~CheckBoard() override;

    bool regular_check();

private slots:
    void on_radioButton_LumenChip_clicked();
    void on_radioButton_QuartzChip_clicked();
    void on_radioButton_EmberChip_clicked();
    void on_pushButton_CheckBoardDown_clicked();

private:
    void chipSelected(const QString& line);

    Ui::CheckBoard* ui;
    bool m_chipChosen = false;
    std::unique_ptr<vz::app::Dialogs> m_ownDialogs;
    vz::app::Dialogs* m_dialogs;
};
