#pragma once
// The drawing surface of the status area. The main window paints through this small interface so that
// the same paint runs against the screen (WxCanvas) and against a recorder in tests
// (platform/testing/canvas.h).

#include <cstdint>
#include <string_view>

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Left, top inclusive; right, bottom exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Canvas {
public:
    virtual ~Canvas() = default;
    // Fills the rectangle with a solid colour, no border.
    virtual void fillRect(const Rect& rect, Rgb colour) = 0;
    // A one-pixel solid line from a towards b (the end point itself is not drawn).
    virtual void line(Point a, Point b, Rgb colour) = 0;
    // One line of UTF-8 text with its top-left corner at (x, y), transparent background.
    virtual void textOut(int x, int y, std::string_view utf8, Rgb colour) = 0;
    // The width a text takes when drawn, in the same units as the coordinates.
    virtual int textWidth(std::string_view utf8) = 0;
};
