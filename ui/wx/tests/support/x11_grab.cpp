/*
 * Each call opens its own X connection, clips the rectangle to the root window, fetches it as one
 * image and repacks the pixels as RGB bytes, using Shift to turn channel masks into bit offsets.
 */
#include "support/x11_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zmgui {

namespace {

// Counts the zero bits below the lowest set bit: 0xff0000 gives 16. A zero mask gives 0 rather
// than looping forever.
int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

bool GrabScreen(int x, int y, int width, int height, std::vector<uint8_t>& rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attr;
    XGetWindowAttributes(display, root, &attr);
    // Moving the left edge also shrinks the width, so the right edge stays put: x = -10, width =
    // 100 becomes 0 and 90. XGetImage raises an X error for a rectangle reaching outside the root.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    if (x + width > attr.width)
        width = attr.width - x;
    if (y + height > attr.height)
        height = attr.height - y;
    // A rectangle wholly off the screen ends here, before the casts to unsigned could make a
    // negative size huge.
    if (width <= 0 || height <= 0) {
        XCloseDisplay(display);
        return false;
    }
    XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(display);
        return false;
    }
    const int rs = Shift(image->red_mask), gs = Shift(image->green_mask),
              bs = Shift(image->blue_mask);
    // Rows are packed at the clipped width, without padding. Earlier failures leave rgb untouched.
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            uint8_t* o = &rgb[(static_cast<size_t>(row) * width + col) * 3];
            o[0] = static_cast<uint8_t>((p & image->red_mask) >> rs);
            o[1] = static_cast<uint8_t>((p & image->green_mask) >> gs);
            o[2] = static_cast<uint8_t>((p & image->blue_mask) >> bs);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

}  // namespace zmgui
