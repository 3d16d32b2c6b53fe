// A window torn down from outside the program (a window manager's or a
// desktop tool's destroy) leaves requests already on their way to it: frames
// to draw, a size asked for (GetGeometry), a property read. The X server
// answers them with errors naming a window, drawable, pixmap, picture or
// graphics context that is gone. GDK's own handler ends the process on any X
// error not trapped, so those errors, whatever the request, are let pass here.
#include "gtk_internal.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <atomic>
#include <iostream>

namespace nurvo::gtk {

#ifdef GDK_WINDOWING_X11
namespace {

XErrorHandler gdk_handler = nullptr;
int render_errors = -1;
std::atomic<bool> told{false};

bool gone(int code) {
    return code == BadDrawable || code == BadWindow || code == BadPixmap || code == BadGC ||
           (render_errors >= 0 && code == render_errors + 1);  // RENDER's BadPicture
}

int on_x_error(Display* display, XErrorEvent* error) {
    if (gone(error->error_code)) {
        if (!told.exchange(true))
            std::cerr << "A request on a window that is gone was let pass (X error " << int(error->error_code)
                      << ", request " << int(error->request_code) << ")." << std::endl;
        return 0;
    }
    return gdk_handler ? gdk_handler(display, error) : 0;
}

} // namespace
#endif

void let_requests_on_gone_windows_pass() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || gdk_handler) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(x, "RENDER", &opcode, &event, &error)) render_errors = error;
    gdk_handler = XSetErrorHandler(on_x_error);  // GDK's, for every other error
#endif
}

} // namespace nurvo::gtk
