// The wx frame under a display (xvfb-run): position and client size, the Ui calls from another
// thread, the program's messages, the close veto and the control keys.

#include "platform/os/process.h"
#include "platform/testing/process.h"
#include "platform/ui/canvas.h"
#include "platform/ui/window_host.h"
#include "platform/ui/wx_frame.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/region.h>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr ControlKey checkKey = 0x8014;
constexpr ControlKey choiceKey = 0x8029;

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        options.position = {150, 60};
        handlers.createControls = [this](WxMainFrame& f) {
            frame = &f;
            check = new wxCheckBox(f.surface(), f.wxIdFor(checkKey), "box", wxPoint(10, 120));
            f.registerControl(checkKey, check);
            choice = new wxChoice(f.surface(), f.wxIdFor(choiceKey), wxPoint(10, 150));
            f.registerControl(choiceKey, choice);
        };
        handlers.startRun = [this] { windowThreadCalls += std::this_thread::get_id() == windowThread; };
    }
    int run() {
        windowThread = std::this_thread::get_id();
        char name[] = "frame_test";
        char* argv[] = {name, nullptr};
        const WindowRunResult result = gf_runWindow(1, argv, options, handlers);
        EXPECT_TRUE(result.started);
        return result.exitCode;
    }

    WindowOptions options;
    WindowHandlers handlers;
    WxMainFrame* frame = nullptr;
    wxCheckBox* check = nullptr;
    wxChoice* choice = nullptr;
    std::thread::id windowThread;
    int windowThreadCalls = 0;
};

TEST_F(FrameTest, UiCallsFromAnotherThreadReachTheControlsInOrder) {
    std::thread worker;
    handlers.shown = [&] {
        worker = std::thread([] {
            Ui& ui = gf_ui();
            ui.setCheck(checkKey, true);
            ui.enableControl(checkKey, false);
            ui.fillChoice(choiceKey, {"MSFS 2020", "MSFS 2024"}, 1);
            ui.setCheck(0x7777, true); // no such control: nothing happens
            ui.invalidate(uiCountsBand);
            ui.post(UiMessage::startRun);
            ui.post(UiMessage::storeAndQuit);
        });
    };
    handlers.storeAndQuit = [&](WindowPosition position) {
        EXPECT_EQ(position, (WindowPosition{150, 60}));
        EXPECT_EQ(frame->GetClientSize(), wxSize(uiClientWidth, uiClientHeight));
        EXPECT_TRUE(check->GetValue());
        EXPECT_FALSE(check->IsEnabled());
        EXPECT_EQ(choice->GetCount(), 2u);
        EXPECT_EQ(choice->GetSelection(), 1);
        EXPECT_EQ(windowThreadCalls, 1);
        EXPECT_LT(check->GetId(), 32767);
        EXPECT_EQ(frame->keyOf(check->GetId()), checkKey);
        return 7;
    };
    EXPECT_EQ(run(), 7);
    worker.join();
    gf_ui().post(UiMessage::storeAndQuit); // the window is gone: nothing happens
}

TEST_F(FrameTest, CloseIsVetoedAndControlsReportTheirKeys) {
    int closes = 0;
    std::vector<UiCommand> commands;
    handlers.command = [&](const UiCommand& c) {
        commands.push_back(c);
        return true;
    };
    handlers.close = [&] {
        ++closes;
        // The window is still there; the program ends it with its own message.
        wxCommandEvent click(wxEVT_CHECKBOX, check->GetId());
        click.SetEventObject(check);
        click.SetInt(1);
        check->ProcessWindowEvent(click);
        gf_ui().post(UiMessage::storeAndQuit);
    };
    std::string numeric, ctype;
    handlers.shown = [&] {
        numeric = std::setlocale(LC_NUMERIC, nullptr);
        ctype = std::setlocale(LC_CTYPE, nullptr);
        gf_ui().post(UiMessage::close);
    };
    os::setEnvironmentVariable("LC_ALL", "C.UTF-8"); // GTK takes the locale from the environment
    handlers.storeAndQuit = [](WindowPosition) { return 0; };
    EXPECT_EQ(run(), 0);
    os::setEnvironmentVariable("LC_ALL", std::nullopt);
    EXPECT_EQ(numeric, "C");
    EXPECT_EQ(ctype, "C");
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].key, checkKey);
    EXPECT_EQ(commands[0].kind, UiCommand::Kind::checkBox);
    EXPECT_TRUE(commands[0].checked);
}

// At 125 % and 150 % a band that another thread marks as changed is painted again where the window draws
// it (its rectangle at the window's scale), not in the strip its unscaled rectangle covers: the message
// band and the counters changed without being shown until something repainted the whole window.
TEST_F(FrameTest, AChangedBandIsPaintedAgainWhereTheScaledWindowDrawsIt) {
    struct Case {
        double scale;
        UiRect band;
    };
    const Case cases[] = {{1.25, uiMessageBand},
                          {1.5, uiMessageBand},
                          {1.25, uiCountsBand},
                          {1.5, uiCountsBand},
                          {1.0, uiMessageBand}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " (" << c.band.left << "," << c.band.top << ")-("
                                        << c.band.right << "," << c.band.bottom << ")");
        options.scale = c.scale;
        options.clientWidth = 400; // at 150 % still on Xvfb's screen (1280 pixels), where it is painted
        handlers.createControls = [this](WxMainFrame& f) { frame = &f; }; // nothing else to paint
        enum class Phase { firstPaint, bandInvalidated, done } phase = Phase::firstPaint;
        bool marked = false; // the window thread has carried out the band's invalidation
        wxRect drawn;        // the band's pixels as the canvas fills them
        wxRegion again;      // what the first paint after the change covered
        handlers.paint = [&](Canvas& canvas) {
            const wxRect client(wxPoint(0, 0), frame->surface()->GetClientSize());
            const wxRegion& update = frame->surface()->GetUpdateRegion();
            switch (phase) {
            case Phase::firstPaint:
                // Once the whole window has been painted at a height that holds the band (the first
                // paint may come before the window has its size), another thread marks the band as
                // changed. A paint after that covers everything marked until then.
                if (update.Contains(client) != wxInRegion || client.height < frame->px(c.band.bottom)) return;
                phase = Phase::bandInvalidated;
                std::thread([&] {
                    gf_ui().invalidate(c.band);
                    frame->CallAfter([&] { marked = true; });
                }).join();
                return;
            case Phase::bandInvalidated:
                if (!marked) return;
                canvas.fillRect({c.band.left, c.band.top, c.band.right, c.band.bottom}, {255, 0, 0});
                drawn = wxRect(frame->px(c.band.left), frame->px(c.band.top),
                               frame->px(c.band.right) - frame->px(c.band.left),
                               frame->px(c.band.bottom) - frame->px(c.band.top))
                            .Intersect(client);
                again = update;
                phase = Phase::done;
                gf_ui().post(UiMessage::storeAndQuit);
                return;
            case Phase::done:
                return;
            }
        };
        handlers.storeAndQuit = [](WindowPosition) { return 0; };
        run();
        ASSERT_EQ(phase, Phase::done);
        EXPECT_EQ(again.Contains(drawn), wxInRegion)
            << "painted again: " << again.GetBox().x << "," << again.GetBox().y << " " << again.GetBox().width
            << "x" << again.GetBox().height;
    }
}

// A position saved on a monitor that is no longer there (a laptop without its second screen) or dragged
// off the desktop: the window opens on the primary monitor, where its title bar can be taken. A position
// on the desktop is kept.
TEST_F(FrameTest, AWindowSavedOffEveryMonitorOpensOnThePrimaryOne) {
    struct Case {
        WindowPosition saved;
        bool kept;
    };
    const Case cases[] = {{{150, 60}, true},
                          {{-20000, 300}, false},
                          {{3000, 200}, false},
                          {{100, 5000}, false},
                          {{200, -2000}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.saved.x << "," << c.saved.y);
        options.position = c.saved;
        wxRect area;
        WindowPosition opened;
        wxSize outer;
        handlers.shown = [&] {
            area = wxDisplay().GetClientArea(); // the primary display
            opened = frame->outerPosition();
            outer = frame->GetSize();
            gf_ui().post(UiMessage::storeAndQuit);
        };
        handlers.storeAndQuit = [](WindowPosition) { return 0; };
        run();
        if (c.kept) {
            EXPECT_EQ(opened, c.saved);
            continue;
        }
        EXPECT_TRUE(area.Contains(wxPoint(opened.x, opened.y)));
        EXPECT_TRUE(area.Contains(wxPoint(opened.x + outer.x - 1, opened.y + 10)));
    }
}

// The timed close of a headless run comes while another thread keeps the window thread's queue full of
// calls, as a busy run does: a toolkit timer, whose message is made only when the queue holds nothing
// else, could wait for as long as the calls went on.
TEST_F(FrameTest, TimedCloseComesWhileAnotherThreadKeepsTheWindowBusy) {
    options.closeAfterSeconds = 1;
    std::mutex mutex;
    std::condition_variable changed;
    int queued = 0;     // calls not yet carried out
    int carriedOut = 0; // calls the window thread carried out before the close
    bool closed = false;
    int closes = 0;
    handlers.startRun = [&] {
        std::lock_guard lock(mutex);
        --queued;
        if (!closed) ++carriedOut;
        changed.notify_all();
    };
    handlers.close = [&] {
        ++closes;
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
        gf_ui().post(UiMessage::storeAndQuit);
    };
    handlers.storeAndQuit = [](WindowPosition) { return 0; };
    std::thread busy;
    handlers.shown = [&] {
        busy = std::thread([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                // a few dozen calls waiting at any time, until the close
                changed.wait(lock, [&] { return closed || queued < 64; });
                if (closed) return;
                ++queued;
                gf_ui().post(UiMessage::startRun);
            }
        });
    };
    EXPECT_EQ(run(), 0);
    busy.join();
    EXPECT_EQ(closes, 1);
    EXPECT_GT(carriedOut, 0);
}

} // namespace
