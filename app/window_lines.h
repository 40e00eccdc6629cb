#pragma once
// The main window object and its own lines: the message and error lines, the clock second and the
// second the message was set. They are written and read under statusMutex only (setText / text, and the
// status line), and the paint copies them under it. The paint and the test reset live with the status
// area's layout (main_window.h).
// Threads: any thread sets the lines, the window thread paints them.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class Canvas;

class MainWindow {
public:
    MainWindow();
    virtual ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Guards the message and error lines and messageSecond.
    mutable std::mutex statusMutex;

    // Write them with setText (or under statusMutex), read them with text().
    std::string messageLine;
    std::string errorLine;

    void setText(std::string MainWindow::*field, std::string_view value);
    std::string text(std::string MainWindow::*field) const;

    std::atomic<std::int32_t> clockSecond{0};
    std::atomic<std::int32_t> messageSecond{0}; // written under statusMutex

    // The whole status-area paint.
    void paint(Canvas& canvas) const;

    // Back to the state of a new window (tests).
    void resetForTests();
};

extern MainWindow mainWindow;
