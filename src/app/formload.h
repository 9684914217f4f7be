#pragma once
// The start-up chooser between the assistant interface and the check-board interface. The
// normal start-up shows the main window directly; a build that wants check-board mode
// creates this chooser instead.

#include "mainwindow.h"

#include <QWidget>
#include <memory>

namespace Ui {
class FormLoad;
}

class FormLoad : public QWidget {
    Q_OBJECT

public:
    explicit FormLoad(QWidget* parent = nullptr, MainWindowServices services = {});
    ~FormLoad() override;

    MainWindow* mainWindow() const { return m_mainWindow.get(); }

private slots:
    void on_checkBox_keelson_ui_clicked();
    void on_checkBox_checkBoard_ui_clicked();
    void on_pushButton_confirm_clicked();
    void on_pushButton_cancel_clicked();

private:
    Ui::FormLoad* ui;
    std::unique_ptr<MainWindow> m_mainWindow; ///< built at once, shown only on confirmation
};
