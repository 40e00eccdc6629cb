/*
 * Defines the global mainWindow. setText and text lock statusMutex, then write, or return a copy
 * of, the member the pointer names.
 */
#include "app/window_lines.h"

MainWindow mainWindow;

MainWindow::MainWindow() = default;

MainWindow::~MainWindow() = default;

void MainWindow::setText(std::string MainWindow::*field, std::string_view value) {
    std::lock_guard lock(statusMutex);
    (this->*field).assign(value);
}

std::string MainWindow::text(std::string MainWindow::*field) const {
    std::lock_guard lock(statusMutex);
    return this->*field;
}
