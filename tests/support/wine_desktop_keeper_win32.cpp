// Holds Wine's desktop for a whole test run (test.sh --windows starts it first; the end of the Wine
// server ends it). Wine's desktop process ends about a second after the last program that uses the
// desktop, and the next program that uses it starts a new one: a test program then and again hung at its
// exit while the desktop it used went away. This program uses the desktop through a window no one sees
// (a message-only one), says "ready" on its output once it does, and then waits for messages that never
// come.
#include <windows.h>

#include <cstdio>

int main() {
    HWND window =
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "wine_desktop_keeper: no window (error %lu)\n", ::GetLastError());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&message);
    return 0;
}
