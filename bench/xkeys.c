/* xkeys — press one key COUNT times through XTest, DELAY_MS apart (walk-memory.sh builds it).
 * Build:  cc -O2 -o xkeys xkeys.c -lX11 -lXtst
 * Use:    DISPLAY=:99 ./xkeys KEYSYM COUNT DELAY_MS
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: xkeys KEYSYM COUNT DELAY_MS\n");
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xkeys: no display\n");
        return 1;
    }
    KeySym sym = XStringToKeysym(argv[1]);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
        fprintf(stderr, "xkeys: unknown key %s\n", argv[1]);
        return 1;
    }
    int count = atoi(argv[2]);
    long delay = atol(argv[3]);
    for (int i = 0; i < count; ++i) {
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
        XFlush(d);
        sleep_ms(delay);
    }
    XCloseDisplay(d);
    return 0;
}
