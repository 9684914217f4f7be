// Flash, OTP and check-board downloads and code encryption through the dongles.

#include "mainwindow.h"

#include "encryption_state.h"
#include "ui_mainwindow.h"

void MainWindow::on_Down_Flash_pushButton_clicked() {}
void MainWindow::on_Down_Otp_pushButton_clicked() {}
void MainWindow::on_pushButton_Down_CheckBoard_clicked() {}
void MainWindow::StartDownloadData(int) {}
