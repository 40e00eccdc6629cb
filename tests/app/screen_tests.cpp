// The real window under a display (Xvfb in the test runs): all controls exist, in their places, and
// none overlaps another.

#include "window_fixture.h"

#include "platform/ui/wx_frame.h"

#include <wx/odcombo.h>
#include <wx/window.h>

#include <cstdlib>

namespace {

using ScreenTest = WindowTest;

TEST_F(ScreenTest, TheWindowOpensWithAllControlsAndNoneOverlaps) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    gf_setUi(nullptr); // the window brings its own Ui
    WindowHandlers handlers;
    gf_addMainWindowHandlers(handlers);
    WxMainFrame* frame = nullptr;
    // The old handler is copied out first because the wrapper captures by reference; calling
    // handlers.createControls inside it would call the wrapper itself.
    const auto create = handlers.createControls;
    handlers.createControls = [&](WxMainFrame& f) {
        frame = &f;
        create(f);
    };
    struct Placed {
        ControlKey key;
        wxRect rect;
    };
    std::vector<Placed> placed;
    // Counts only controls the frame really created; a description whose control is missing is
    // skipped below, so any missing control leaves found under 42.
    std::size_t found = 0;
    handlers.shown = [&] {
        for (const auto& def : gf_controlDescriptions()) {
            wxWindow* w = frame->findControl(def.key);
            if (!w) continue;
            ++found;
            placed.push_back({def.key, w->GetRect()});
        }
        // Posting storeAndQuit from the shown handler ends the window's loop, so gf_runWindow
        // returns and the checks below run on what was recorded.
        gf_ui().post(UiMessage::storeAndQuit);
    };
    // The replacement ignores the WindowPosition it is given and returns 0, so quitting the window
    // touches no stored window position through this handler.
    handlers.storeAndQuit = [](WindowPosition) { return 0; };
    char arg0[] = "window_screen_tests";
    char* argv[] = {arg0, nullptr};
    const WindowRunResult result = gf_runWindow(1, argv, WindowOptions{}, handlers);
    // If the window never started, shown never ran and placed is empty, so stopping here keeps the
    // count checks from reporting zeros as the fault.
    ASSERT_TRUE(result.started);

    EXPECT_EQ(gf_controlDescriptions().size(), 42u);
    EXPECT_EQ(found, 42u);
    // Each pair is compared once, since j starts after i; for 42 controls that is 42 × 41 / 2 =
    // 861 comparisons.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const wxRect& r = placed[i].rect;
        // wxRect's GetBottom is the last row inside the rectangle (top + height − 1), so a control
        // may reach row 391 but not 392.
        EXPECT_GE(r.GetTop(), 112) << placed[i].key; // inside the controls band
        EXPECT_LE(r.GetBottom(), 391) << placed[i].key;
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE(r.Intersects(placed[j].rect))
                << std::hex << placed[i].key << " overlaps " << placed[j].key;
    }
    // The settings got their controls.
    EXPECT_NE(RANGE.control(), nullptr);
    EXPECT_NE(FLUSH_STATIC_BUTTON.control(), nullptr);
}

} // namespace

namespace {

// The combo's pick is simulated with a wxEVT_COMBOBOX carrying selection 1; the program must turn
// it into exactly one choice command that carries the entry's text as well as its index.
TEST_F(ScreenTest, AListSelectionReachesTheProgramWithItsText) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    gf_setUi(nullptr);
    WindowHandlers handlers;
    gf_addMainWindowHandlers(handlers);
    WxMainFrame* frame = nullptr;
    const auto create = handlers.createControls;
    handlers.createControls = [&](WxMainFrame& f) {
        frame = &f;
        create(f);
    };
    std::vector<UiCommand> commands;
    handlers.command = [&](const UiCommand& c) {
        commands.push_back(c);
        return true;
    };
    handlers.shown = [&] {
        gf_fillChoiceLists(); // queued to the window thread, ahead of the selection below
        // CallAfter queues this behind the list filling, so the combo already holds its entries
        // when the selection is sent.
        frame->CallAfter([&] {
            auto* combo = dynamic_cast<wxOwnerDrawnComboBox*>(frame->findControl(SIM_CHOICE.controlId));
            // In this void lambda the assertion returns only from the lambda itself.
            ASSERT_NE(combo, nullptr);
            // What the list's popup sends when the user picks the second entry.
            wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
            event.SetEventObject(combo);
            event.SetInt(1);
            // ProcessEvent dispatches at once, so the command is recorded before storeAndQuit is
            // posted.
            combo->GetEventHandler()->ProcessEvent(event);
            gf_ui().post(UiMessage::storeAndQuit);
        });
    };
    handlers.storeAndQuit = [](WindowPosition) { return 0; };
    char arg0[] = "window_screen_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gf_runWindow(1, argv, WindowOptions{}, handlers).started);
    // Exactly one command is expected: filling the lists must not produce a command of its own.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].key, SIM_CHOICE.controlId);
    EXPECT_EQ(commands[0].kind, UiCommand::Kind::choice);
    EXPECT_EQ(commands[0].selection, 1);
    EXPECT_EQ(commands[0].text, "MSFS 2024");
}

} // namespace

// ---- The window at the usual display scalings ----------------------------------------------------
//
// The window laid out at 100, 125, 150 and 200 %: every control inside the window and clear of the
// others, every caption, list entry and painted label inside its own room (up to the next control or
// label on its row, a grid line or the window's edge), and a message longer than the band cut with a
// hint instead of running off the window.

#include "platform/ui/wx_canvas.h"

#include <fmt/format.h>

#include <wx/button.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <cmath>

namespace {

// Each scale value runs the whole window once, laid out at that scale.
class ScaledScreenTest : public WindowTest, public ::testing::WithParamInterface<double> {};

// A control's rectangle in pixels, with the name used in failure messages.
struct Box {
    std::string name;
    wxRect rect; // pixels
};

// Where each painted text may run to, and whether it does (in pixels: `px` places the layout's units).
std::vector<std::string> lf_paintedTextsOutOfRoom(const RecordingCanvas& canvas,
                                                  const std::vector<Box>& controls,
                                                  const std::function<int(std::string_view)>& width,
                                                  const std::function<int(int)>& px, int lineHeight) {
    std::vector<std::string> problems;
    const auto& ops = canvas.ops();
    // A text's room ends at the nearest of: the window edge at 880 units, the next text to its
    // right on the same y, the simulator's box at 397 for y 28 to 111, the grid's upright at 642
    // for y 140 to 307, or a control on its line.
    for (const auto& t : ops) {
        if (t.kind != RecordingCanvas::Kind::text || t.at.y >= 448) continue; // the message line: below
        const int left = px(t.at.x);
        const int right = left + width(t.text);
        const int top = px(t.at.y);
        const int bottom = top + lineHeight;
        int limit = px(880);
        for (const auto& u : ops)
            if (u.kind == RecordingCanvas::Kind::text && u.at.y == t.at.y && u.at.x > t.at.x)
                limit = std::min(limit, px(u.at.x));
        if (t.at.y >= 28 && t.at.y < 112 && t.at.x < 397)
            limit = std::min(limit, px(397)); // the simulator's box
        if (t.at.y >= 140 && t.at.y < 308 && t.at.x < 642)
            limit = std::min(limit, px(642)); // the grid's upright
        // Controls outside the text's line are skipped. A control starting at or right of the
        // text's left edge bounds the room; one that straddles that edge is reported on its own.
        for (const Box& c : controls) {
            if (c.rect.GetBottom() < top || c.rect.GetTop() >= bottom) continue;
            if (c.rect.GetLeft() >= left)
                limit = std::min(limit, c.rect.GetLeft());
            else if (c.rect.GetRight() >= left)
                problems.push_back(fmt::format("'{}' starts under {}", t.text, c.name));
        }
        // The text may end exactly at the limit; only a right edge past it is a problem.
        if (right > limit)
            problems.push_back(fmt::format("'{}' at {} ends at {}, beyond {}", t.text, left, right, limit));
    }
    return problems;
}

// Inspection is queued behind the list filling so that combos are measured with their entries;
// problems are gathered inside the window and reported after it closes.
TEST_P(ScaledScreenTest, EveryTextStaysInsideItsOwnRoom) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const double scale = GetParam();
    gf_setUi(nullptr);
    WindowHandlers handlers;
    gf_addMainWindowHandlers(handlers);
    WxMainFrame* frame = nullptr;
    const auto create = handlers.createControls;
    handlers.createControls = [&](WxMainFrame& f) {
        frame = &f;
        create(f);
    };
    const std::string longError =
        "SimConnect.dll was not found. It comes with the Microsoft Flight Simulator SDK (folder \"SimConnect "
        "SDK\\lib\"); copy it to C:\\Users\\pilot\\Desktop\\Skyloom and the program connects by itself.";
    std::vector<std::string> problems;
    wxSize client;
    std::string drawnError;
    std::size_t inspected = 0;
    handlers.shown = [&] {
        gf_fillChoiceLists();
        frame->CallAfter([&] {
            client = frame->surface()->GetClientSize();
            // The layout's 880 × 476 units in pixels at this scale; controls must end before it,
            // except the install path's field.
            const wxSize laidOut(frame->px(880), frame->px(476));
            std::vector<Box> boxes;
            std::vector<wxRect> rects;
            for (const auto& described : gf_controlDescriptions()) {
                wxWindow* w = frame->findControl(described.key);
                if (!w) continue;
                ++inspected;
                const std::string name = fmt::format("control {:#x}", described.key);
                wxRect r = w->GetRect();
                // The install path's field runs under the window's right edge by design.
                if (described.key != ALL_INSTALL_PATH.controlId && r.GetRight() >= laidOut.x)
                    problems.push_back(name + " runs off the window");
                if (r.GetBottom() >= laidOut.y) problems.push_back(name + " runs off the window");
                // Each control is compared with those collected before it, so every pair is
                // checked once.
                for (std::size_t i = 0; i < rects.size(); ++i)
                    if (rects[i].Intersects(r)) problems.push_back(name + " overlaps " + boxes[i].name);
                rects.push_back(r);
                boxes.push_back({name, r});
                if (auto* button = dynamic_cast<wxButton*>(w)) {
                    const int text = button->GetTextExtent(button->GetLabel()).x;
                    // A button needs 6 layout units of margin beyond its caption's pixel width.
                    if (text + frame->px(6) > r.GetWidth())
                        problems.push_back(
                            fmt::format("caption of {} needs {} px in {}", name, text, r.GetWidth()));
                }
                if (auto* combo = dynamic_cast<wxOwnerDrawnComboBox*>(w)) {
                    // Every entry is checked, not only the one shown, since any of them can be
                    // selected.
                    const int room = combo->GetTextRect().GetWidth();
                    for (unsigned i = 0; i < combo->GetCount(); ++i) {
                        const int text = combo->GetTextExtent(combo->GetString(i)).x;
                        if (text > room)
                            problems.push_back(fmt::format("entry '{}' of {} needs {} px in {}",
                                                           combo->GetString(i).utf8_string(), name, text,
                                                           room));
                    }
                }
            }
            wxClientDC dc(frame->surface());
            dc.SetFont(gf_statusFont(frame->fontScale()));
            RecordingCanvas canvas;
            const auto pixels = [&](std::string_view text) {
                return dc.GetTextExtent(wxString::FromUTF8(text.data(), text.size())).x;
            };
            // Pixel widths go back to layout units rounded up, so a part unit counts against the
            // room: 301 px at scale 1.5 is 200.67, giving 201.
            canvas.measure = [&](std::string_view text) {
                return static_cast<int>(std::ceil(pixels(text) / frame->scale()));
            };
            const int lineHeight = dc.GetCharHeight();
            // A row is 28 layout units high; a taller line would spill into the next row.
            if (lineHeight > frame->px(28)) problems.push_back("a line of text is higher than a row");
            // The error is longer than the message band, so painting must cut it; the message line
            // is drawn at (3, 455) and is looked up there below.
            mainWindow.setText(&MainWindow::errorLine, longError);
            mainWindow.paint(canvas);
            for (auto& p : lf_paintedTextsOutOfRoom(
                     canvas, boxes, pixels, [&](int u) { return frame->px(u); }, lineHeight))
                problems.push_back(std::move(p));
            if (const auto* op = canvas.textAt(3, 455)) {
                drawnError = op->text;
                // In layout units: starting at x 3, the drawn message must end by 880.
                if (3 + canvas.measure(op->text) > 880)
                    problems.push_back("the message line runs off the window");
            }
            gf_ui().post(UiMessage::storeAndQuit);
        });
    };
    handlers.storeAndQuit = [](WindowPosition) { return 0; };
    WindowOptions options;
    options.scale = scale;
    char arg0[] = "window_screen_tests";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gf_runWindow(1, argv, options, handlers).started);

    EXPECT_EQ(inspected, 42u);
    // The whole window where the display is large enough for it (Xvfb's screen in the test runs).
    const wxSize wanted(static_cast<int>(std::lround(880 * scale)),
                        static_cast<int>(std::lround(476 * scale)));
    // At 2.0 the wanted size is 1760 × 952, larger than the limit, so the size check is skipped;
    // at 1.25 it is 1100 × 595 and is checked.
    if (wanted.x <= 1200 && wanted.y <= 900) EXPECT_EQ(client, wanted);
    for (const auto& p : problems)
        ADD_FAILURE() << p;
    EXPECT_TRUE(drawnError.starts_with("SimConnect.dll was not found.")) << drawnError;
    // The cut keeps the message's start and ends with the hint instead of running on.
    EXPECT_TRUE(drawnError.ends_with(messageCutHint)) << drawnError;
}

INSTANTIATE_TEST_SUITE_P(Scalings, ScaledScreenTest, ::testing::Values(1.0, 1.25, 1.5, 2.0),
                         [](const auto& info) {
                             // Names the cases by percent: lround(1.25 × 100) gives at125percent.
                             return fmt::format("at{}percent", std::lround(info.param * 100));
                         });

} // namespace
