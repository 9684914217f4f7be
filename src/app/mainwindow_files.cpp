// Upgrade package file export and import, flash image exports and the code-bin export.

#include "mainwindow.h"

#include "ui_mainwindow.h"

void MainWindow::on_actionCODE_CONST_DATA_triggered() {}
void MainWindow::on_actionKbxImport_triggered() {}
void MainWindow::on_actionExport_Flash_Bin_triggered() {}
void MainWindow::on_actionExport_Flash_Hex_triggered() {}
void MainWindow::on_actionCODE_triggered() {}
