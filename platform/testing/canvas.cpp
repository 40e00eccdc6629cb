/*
 * Records each drawing call as an Op appended to ops_ in call order, for tests to inspect. The
 * lookups search from the newest op backwards, so the last draw matching a text, position or
 * rectangle is the one found. textWidth gives a fixed-width measure unless a test sets measure.
 */
#include "platform/testing/canvas.h"

void RecordingCanvas::fillRect(const Rect& rect, Rgb colour) {
    // Only the fields for this op's kind are set; the others stay value-initialized.
    ops_.push_back(Op{Kind::fill, rect, {}, {}, {}, {}, colour});
}

void RecordingCanvas::line(Point a, Point b, Rgb colour) {
    ops_.push_back(Op{Kind::line, {}, a, b, {}, {}, colour});
}

void RecordingCanvas::textOut(int x, int y, std::string_view utf8, Rgb colour) {
    ops_.push_back(Op{Kind::text, {}, {}, {}, Point{x, y}, std::string(utf8), colour});
}

const RecordingCanvas::Op* RecordingCanvas::findText(std::string_view text) const {
    // Searching in reverse returns the latest match.
    for (auto it = ops_.rbegin(); it != ops_.rend(); ++it)
        if (it->kind == Kind::text && it->text == text) return &*it;
    return nullptr;
}

const RecordingCanvas::Op* RecordingCanvas::textAt(int x, int y) const {
    for (auto it = ops_.rbegin(); it != ops_.rend(); ++it)
        if (it->kind == Kind::text && it->at == Point{x, y}) return &*it;
    return nullptr;
}

const RecordingCanvas::Op* RecordingCanvas::fillOf(const Rect& rect) const {
    for (auto it = ops_.rbegin(); it != ops_.rend(); ++it)
        if (it->kind == Kind::fill && it->rect == rect) return &*it;
    return nullptr;
}

std::vector<std::string> RecordingCanvas::texts() const {
    std::vector<std::string> out;
    for (const auto& op : ops_)
        if (op.kind == Kind::text) out.push_back(op.text);
    return out;
}

int RecordingCanvas::textWidth(std::string_view utf8) {
    if (measure) return measure(utf8);
    int characters = 0;
    for (const char c : utf8)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return 7 * characters;
}
