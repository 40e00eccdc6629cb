#pragma once
// A canvas that keeps every call, for tests of what a paint draws.

#include "platform/ui/canvas.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class RecordingCanvas final : public Canvas {
public:
    enum class Kind { fill, line, text };
    struct Op {
        Kind kind;
        Rect rect;        // fill
        Point a, b;       // line
        Point at;         // text
        std::string text; // text
        Rgb colour;
    };

    void fillRect(const Rect& rect, Rgb colour) override;
    void line(Point a, Point b, Rgb colour) override;
    void textOut(int x, int y, std::string_view utf8, Rgb colour) override;
    // By `measure` when one is set, else 7 units per character.
    int textWidth(std::string_view utf8) override;
    std::function<int(std::string_view)> measure;

    const std::vector<Op>& ops() const { return ops_; }
    void clear() { ops_.clear(); }

    // The last text op with exactly this text, or null.
    const Op* findText(std::string_view text) const;
    // The last text op drawn at (x, y), or null.
    const Op* textAt(int x, int y) const;
    // The last fill of exactly this rectangle, or null.
    const Op* fillOf(const Rect& rect) const;
    // Every text in drawing order.
    std::vector<std::string> texts() const;
    bool hasText(std::string_view text) const { return findText(text) != nullptr; }

private:
    std::vector<Op> ops_;
};
