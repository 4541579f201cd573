/* clippaste — how long Ctrl+C and a paste of its picture keep the viewer's window from answering.
 * The viewer must be running, focused, logging to LOG; clipboard-paste.sh sets that up.
 * While it works, a probe asks the CLIPBOARD owner for TARGETS every 10 ms: the viewer answers
 * on its window's thread, so the longest wait for an answer is the longest stall. (Asking
 * faster would take CPU time from the work measured.)
 *   1. Ctrl+C; waits for the log's "copy: " line.
 *   2. Ctrl+C again while probing: copy_ms until its log line, copy_stall_ms.
 *   3. At once a paste of image/png (INCR followed): paste_ms, paste_stall_ms, bytes.
 *   4. After WAIT_MS, the same paste again: paste_later_ms, paste_later_stall_ms.
 * Build: cc -O2 -o clippaste clippaste.c -lX11 -lXtst    Use: DISPLAY=:99 ./clippaste LOG [WAIT_MS]
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Display *d;
static Window probe_w, paste_w;
static Atom clipboard, targets, png, incr, probe_prop, paste_prop;
static const char *log_path;

static void key(const char *name, int down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(name)), down, 0);
}

static void ctrl_c(void) {
    key("Control_L", 1);
    key("c", 1);
    key("c", 0);
    key("Control_L", 0);
    XFlush(d);
}

static int copy_lines(void) {
    FILE *f = fopen(log_path, "r");
    if (!f) return 0;
    char line[4096];
    int n = 0;
    while (fgets(line, sizeof line, f))
        if (strstr(line, "copy: ")) ++n;
    fclose(f);
    return n;
}

/* One probe in flight at a time; the longest answer time since `longest` was reset. */
static double probe_sent = -1, longest = 0, next_probe = -1;

static void probe(void) {
    XConvertSelection(d, clipboard, targets, probe_prop, probe_w, CurrentTime);
    XFlush(d);
    probe_sent = now_ms();
}

/* Size of the property, which is deleted (that asks for the next INCR piece); -1 when absent. */
static long take(Window w, Atom property, Atom *type) {
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    long size = -1;
    if (XGetWindowProperty(d, w, property, 0, 0x7FFFFFF, True, AnyPropertyType, type, &format, &n,
                           &after, &data) == Success && *type != None)
        size = (long)n * (format == 32 ? 4 : format / 8);
    if (data) XFree(data);
    return size;
}

/* The paste in progress. */
static long pasted = -1;
static int paste_done, paste_incr;

static void on_paste_event(XEvent *e) {
    Atom type;
    if (e->type == SelectionNotify && e->xselection.requestor == paste_w) {
        if (e->xselection.property == None) { paste_done = 1; return; }
        long size = take(paste_w, paste_prop, &type);
        if (type == incr) { paste_incr = 1; pasted = 0; return; }
        pasted = size;
        paste_done = 1;
    } else if (e->type == PropertyNotify && e->xproperty.window == paste_w && paste_incr &&
               e->xproperty.state == PropertyNewValue) {
        long size = take(paste_w, paste_prop, &type);
        if (size <= 0) paste_done = 1;
        else pasted += size;
    }
}

/* Runs the event loop, answering probes, until the condition holds; elapsed ms, -1 at 120 s. */
static double run_until(int (*done)(void)) {
    double start = now_ms();
    longest = 0;
    probe();
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionNotify && e.xselection.requestor == probe_w) {
                double took = now_ms() - probe_sent;
                if (took > longest) longest = took;
                XDeleteProperty(d, probe_w, probe_prop);
                probe_sent = -1;
                next_probe = now_ms() + 10;
            } else {
                on_paste_event(&e);
            }
        }
        if (done()) break;
        if (probe_sent < 0 && now_ms() >= next_probe) probe();
        if (now_ms() - start > 120000) return -1;
        struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 2);
    }
    double elapsed = now_ms() - start;
    /* The probe in flight counts too: wait for its answer. */
    XFlush(d);
    while (probe_sent >= 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionNotify && e.xselection.requestor == probe_w) {
            double took = now_ms() - probe_sent;
            if (took > longest) longest = took;
            probe_sent = -1;
        }
    }
    return elapsed;
}

static int copies_wanted;
static int copied(void) { return copy_lines() >= copies_wanted; }
static int paste_finished(void) { return paste_done; }

static double paste(void) {
    pasted = -1;
    paste_done = paste_incr = 0;
    XConvertSelection(d, clipboard, png, paste_prop, paste_w, CurrentTime);
    return run_until(paste_finished);
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: clippaste LOG [WAIT_MS]\n");
        return 2;
    }
    log_path = argv[1];
    long wait_ms = argc > 2 ? atol(argv[2]) : 5000;
    d = XOpenDisplay(NULL);
    if (!d) return 1;
    Window root = DefaultRootWindow(d);
    probe_w = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    paste_w = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, paste_w, PropertyChangeMask);
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    targets = XInternAtom(d, "TARGETS", False);
    png = XInternAtom(d, "image/png", False);
    incr = XInternAtom(d, "INCR", False);
    probe_prop = XInternAtom(d, "CLIPPASTE_PROBE", False);
    paste_prop = XInternAtom(d, "CLIPPASTE_DATA", False);

    copies_wanted = copy_lines() + 1;
    ctrl_c();
    while (!copied()) {
        struct timespec t = {0, 5000000};
        nanosleep(&t, NULL);
    }
    /* Let the first copy's own work settle before measuring the second. */
    struct timespec settle = {wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    nanosleep(&settle, NULL);

    copies_wanted = copy_lines() + 1;
    ctrl_c();
    double copy_ms = run_until(copied);
    printf("copy_ms=%.0f copy_stall_ms=%.0f\n", copy_ms, longest);
    double paste_ms = paste();
    printf("paste_ms=%.0f paste_stall_ms=%.0f bytes=%ld\n", paste_ms, longest, pasted);
    nanosleep(&settle, NULL);
    double later_ms = paste();
    printf("paste_later_ms=%.0f paste_later_stall_ms=%.0f bytes=%ld\n", later_ms, longest, pasted);
    XCloseDisplay(d);
    return 0;
}
