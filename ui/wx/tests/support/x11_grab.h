// Reads the pixels of the test display itself (the X server's screen), so that a screenshot
// shows what is really on it.
#pragma once

#include <cstdint>
#include <vector>

namespace zmgui {

// RGB bytes of a screen rectangle (clipped to the screen); false when the display cannot
// be opened or read.
bool GrabScreen(int x, int y, int width, int height, std::vector<uint8_t>& rgb);

}  // namespace zmgui
