// A window torn down from outside the program (a window manager's or a
// desktop tool's destroy) leaves frames already on their way to it: the X
// server answers their drawing requests with errors on a window, pixmap or
// picture that is gone. GDK's own handler ends the process on any X error not
// trapped, so those errors, on drawing requests alone, are let pass here.
#include "gtk_internal.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <gdk/gdkx.h>
#endif

#include <atomic>
#include <iostream>

namespace nurvo::gtk {

#ifdef GDK_WINDOWING_X11
namespace {

XErrorHandler gdk_handler = nullptr;
int render_opcode = -1, render_errors = -1, shm_opcode = -1;
std::atomic<bool> told{false};

// The requests that draw a frame: the RENDER and shared-memory extensions,
// and the core calls that copy or put pixels.
bool drawing(int request) {
    return request == render_opcode || request == shm_opcode || request == X_CopyArea || request == X_PutImage ||
           request == X_PolyFillRectangle || request == X_CreatePixmap || request == X_FreePixmap ||
           request == X_CreateGC || request == X_ChangeGC || request == X_SetClipRectangles;
}

bool gone(int code) {
    return code == BadDrawable || code == BadWindow || code == BadPixmap || code == BadGC ||
           (render_errors >= 0 && code == render_errors + 1);  // RENDER's BadPicture
}

int on_x_error(Display* display, XErrorEvent* error) {
    if (drawing(error->request_code) && gone(error->error_code)) {
        if (!told.exchange(true))
            std::cerr << "Drawing on a window that is gone was let pass (X error " << int(error->error_code)
                      << ", request " << int(error->request_code) << ")." << std::endl;
        return 0;
    }
    return gdk_handler ? gdk_handler(display, error) : 0;
}

} // namespace
#endif

void let_drawing_on_gone_windows_pass() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || gdk_handler) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(x, "RENDER", &opcode, &event, &error)) {
        render_opcode = opcode;
        render_errors = error;
    }
    if (XQueryExtension(x, "MIT-SHM", &opcode, &event, &error)) shm_opcode = opcode;
    gdk_handler = XSetErrorHandler(on_x_error);  // GDK's, for every other error
#endif
}

} // namespace nurvo::gtk
