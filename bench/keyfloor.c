/* The fastest answer to a key that an X11 program can give: no toolkit, no event loop of
 * its own, a filled square drawn and flushed the moment a key press is read. Run through
 * the key-to-pixel probe beside the editors, it shows the probe's own floor on the machine
 * of the run: what no editor can go below there.
 *
 *   cc -O2 -o /tmp/keyfloor bench/keyfloor.c -lX11
 *
 * It sets _NET_WM_PID so the probe can find its window, and takes (and ignores) a file
 * name, so the probe's open steps do nothing harmful. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "keyfloor: no display\n");
        return 1;
    }
    int s = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, 1000, 700, 0, BlackPixel(d, s),
                                   WhitePixel(d, s));
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (unsigned char *)&pid, 1);
    XStoreName(d, w, "keyfloor");
    XSelectInput(d, w, KeyPressMask | ExposureMask | StructureNotifyMask);
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, NULL);
    unsigned long colours[2] = {BlackPixel(d, s), WhitePixel(d, s)};
    unsigned presses = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress) {
            /* a new 12 x 16 cell each press, as a typed letter takes a new place; after a
             * full line of them the cells are wiped by drawing them white */
            unsigned cell = presses % 80, pass = presses / 80;
            XSetForeground(d, gc, colours[pass % 2]);
            XFillRectangle(d, w, gc, 10 + 12 * (int)cell, 10, 10, 16);
            XFlush(d);
            ++presses;
        } else if (e.type == Expose && e.xexpose.count == 0) {
            XClearWindow(d, w);
            presses = 0;
        }
    }
}
