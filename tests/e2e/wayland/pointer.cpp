// A mouse for the end-to-end tests under a Wayland compositor: a virtual pointer device
// (wlroots' protocol, which sway offers) that moves and clicks as a person's mouse does,
// its events taking the same way through the compositor as a real mouse's.
//
//   felm-e2e-pointer WIDTH HEIGHT FOLDER
//
// WIDTH HEIGHT: the size of the desktop in the compositor's (logical) pixels. The device
// lives as long as the program: a seat that loses its last pointer makes the programs drop
// theirs, and the first events of the next one would be lost. Each line written into the
// pipe FOLDER/in is a list of steps, done in order: "move X Y" puts the pointer there;
// "down" and "up" press and release the left button; "click N" clicks it N times as a
// double or triple click; "wait MS" pauses. When they are done (the compositor has handled
// each), "ok" or the error is written into the pipe FOLDER/out.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "virtual-pointer-client.h"

namespace {

wl_seat* seat;
zwlr_virtual_pointer_manager_v1* manager;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

uint32_t now() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void pause(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool number(std::istringstream& in, unsigned& value) {
    long long n = -1;
    in >> n;
    if (!in || n < 0 || n > 1000000)
        return false;
    value = static_cast<unsigned>(n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: felm-e2e-pointer WIDTH HEIGHT FOLDER\n");
        return 2;
    }
    const unsigned width = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const unsigned height = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const std::string folder = argv[3];

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "felm-e2e-pointer: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "felm-e2e-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    // Each step is sent and the compositor has handled it before the next one goes: a
    // click lands where the pointer was moved, as with a hand on a mouse.
    auto button = [&](bool pressed) {
        zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, pressed ? 1 : 0);
        zwlr_virtual_pointer_v1_frame(pointer);
        return wl_display_roundtrip(display) >= 0;
    };
    auto run = [&](const std::string& line) -> std::string {
        std::istringstream in(line);
        std::string step;
        while (in >> step) {
            unsigned a = 0;
            unsigned b = 0;
            bool sent = true;
            if (step == "move") {
                if (!number(in, a) || !number(in, b))
                    return "move needs X and Y";
                zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), a, b, width, height);
                zwlr_virtual_pointer_v1_frame(pointer);
                sent = wl_display_roundtrip(display) >= 0;
            } else if (step == "down" || step == "up") {
                sent = button(step == "down");
            } else if (step == "click") {
                if (!number(in, a))
                    return "click needs a count";
                for (unsigned n = 0; n < a && sent; ++n) {
                    if (n > 0)
                        pause(80);
                    sent = button(true);
                    pause(20);
                    sent = sent && button(false);
                }
            } else if (step == "wait") {
                if (!number(in, a))
                    return "wait needs milliseconds";
                pause(a);
            } else {
                return "unknown step " + step;
            }
            if (!sent)
                return "the compositor is gone";
        }
        return "ok";
    };

    for (;;) {
        std::ifstream in(folder + "/in");
        if (!in)
            break;
        std::string line;
        std::string reply = "ok";
        while (std::getline(in, line))
            if (reply == "ok")
                reply = run(line);
        std::ofstream(folder + "/out") << reply << '\n';
        if (reply == "the compositor is gone")
            break;
    }

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat)
        wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
