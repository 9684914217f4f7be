// Code, Const and Config areas, their offsets, the fast-CRC window, the code key and the
// user data.

#include "mainwindow.h"

#include "ui_mainwindow.h"

void MainWindow::on_m_codeFileOpenPushButton_clicked() {}
void MainWindow::on_m_constFileOpenPushButton_clicked() {}
void MainWindow::on_m_configFileOpenPushButton_clicked() {}
void MainWindow::on_m_constOffsetAddrLineEdit_editingFinished() {}
void MainWindow::on_m_configOffsetAddrLineEdit_editingFinished() {}
void MainWindow::on_FastCRC_ComboBox_currentIndexChanged(QString) {}
void MainWindow::on_m_codeKeyLineEdit_textChanged(QString) {}
void MainWindow::on_UserData_ComComboBox_currentIndexChanged(QString) {}
void MainWindow::on_OpenUserFile_PushButton_clicked() {}
