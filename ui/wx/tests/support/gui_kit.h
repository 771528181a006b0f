// The window tests' kit: the toolkit on the test display (skipped, with a message, when
// there is none), a settle step that lets the windows draw, screenshots into the build tree,
// and synthetic input.
#pragma once

#include <gtest/gtest.h>
#include <wx/window.h>

#include <functional>
#include <string>

#include "ui/wx/view.h"

namespace zmgui {

// True when the toolkit runs on a display.
bool HaveDisplay();

#define ZM_REQUIRE_DISPLAY()                                                           \
    do {                                                                               \
        if (!zmgui::HaveDisplay())                                                     \
            GTEST_SKIP() << "no display: the window tests need one (the test command " \
                            "starts Xvfb); DISPLAY="                                   \
                         << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");       \
    } while (0)

// Runs the toolkit's events for about `ms` milliseconds.
void Settle(int ms = 150);
// Waits until the window is mapped and painted (at most a few seconds).
void WaitUntilDrawn(wxWindow* window);
// Saves the window as it is on the screen, with a strip above that shows its caption (the
// test display has no window manager to draw one), as <ZM_SCREENSHOT_DIR>/<name>.png.
// Returns the path ("" when it failed).
std::string Screenshot(wxWindow* window, const std::string& name);
// The colour of a pixel of the window on the screen.
wxColour PixelAt(wxWindow* window, int x, int y);

// Runs `script` inside the view's modal loop, then returns the modal result. The script
// ends the dialog itself (a click on OK or Cancel); when it does not, Cancel is sent.
int RunModalScripted(ui::wxui::ModelDialog& view, std::function<void()> script);
// Runs `script` when the next modal window (a message box, a child dialog) has opened.
void WhenModalOpens(std::function<void(wxWindow* modal)> script);

// Synthetic input, delivered as the widget itself would.
void Click(wxWindow* button);
void SelectChoice(wxWindow* choice, int index);
void SelectListRow(wxWindow* list, int row);
void TypeText(wxWindow* edit, const std::string& text);

}  // namespace zmgui
