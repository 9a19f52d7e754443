// Starts a program and stamps, with CLOCK_MONOTONIC, when its main window is mapped (MapNotify)
// and first drawn into (Damage), counted from just before the fork:
//   bench_xwatch [--size WxH] [--timeout S] [--stay] -- PROGRAM [ARGS...]
// Prints "mapped_ms X" and "drawn_ms Y" ("nan" when not seen), then ends the program (SIGTERM)
// unless --stay, when it prints "pid N" and leaves it running.
// The main window: a child of the root window, not override-redirect, whose _NET_WM_PID is the
// program or one of its descendants, of the given size if one is given.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Reads the parent from /proc/PID/stat. The command name there stands in parentheses and may
// itself hold spaces or a ')', so parsing starts after the last ')': "42 (a) b) S 7" gives state S
// and parent 7. An unreadable file leaves the string empty and yields 0.
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    char state = 0;
    int parent = 0;
    return std::sscanf(all.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// Climbs from pid through its parents until it meets from, which counts as its own descendant. A
// pid of 0 or 1 ends the climb with false, and 64 steps bound it, as each one reads /proc.
bool Descends(pid_t pid, pid_t from) {
    for (int i = 0; i < 64 && pid > 1; ++i, pid = ParentOf(pid)) {
        if (pid == from) {
            return true;
        }
    }
    return false;
}

// The 0 passed is only_if_exists, so the server creates the atom if no client has named it yet,
// and it stays valid for programs that set the property later.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr), free);
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Asks for one 32-bit item. A window without the property, or already gone, gives 0, which
// Descends refuses.
pid_t WindowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmPid) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        free);
    if (!r || xcb_get_property_value_length(r.get()) < 4) {
        return 0;
    }
    return static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(r.get())));
}

// A width of 0 means no --size was given, so any window fits. A window destroyed before the reply
// gives no geometry and does not fit.
bool Sized(xcb_connection_t* c, xcb_window_t w, int width, int height) {
    if (width <= 0) {
        return true;
    }
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), free);
    return g && g->width == width && g->height == height;
}

} // namespace

int main(int argc, char** argv) {
    // first stays at argc unless "--" is met, which leads to the usage message.
    int width = 0, height = 0, timeout = 20, first = argc;
    bool stay = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            first = i + 1;
            // What follows "--" belongs to the program, even a --size of its own.
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_xwatch [--size WxH] [--timeout S] [--stay] -- PROGRAM "
                             "[ARGS...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_xwatch: no X display\n");
        return 3;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (ext == nullptr || !ext->present) {
        std::fprintf(stderr, "bench_xwatch: the X server has no Damage extension\n");
        return 3;
    }
    // The Damage extension expects a client to negotiate the version before its other requests;
    // the reply itself is not needed.
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netWmPid = Atom(c, "_NET_WM_PID");
    // On the root window this mask delivers the creation and mapping of its direct children.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the mask is in place

    const long long started = MonotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("bench_xwatch: exec");
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(127);
    }
    if (child < 0) {
        std::perror("bench_xwatch: fork");
        return 3;
    }

    // Damage is watched from each top-level window's creation on, so that no drawing between
    // the map and our request is missed.
    std::set<xcb_window_t> created;
    xcb_window_t window = XCB_WINDOW_NONE;
    long long mapped = 0, drawn = 0;
    const long long deadline = started + timeout * 1000000000LL;
    const int fd = xcb_get_file_descriptor(c);
    while ((mapped == 0 || drawn == 0) && MonotonicNs() < deadline) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (e == nullptr) {
            if (xcb_connection_has_error(c)) {
                break;
            }
            fd_set in;
            FD_ZERO(&in);
            FD_SET(fd, &in);
            // Waking at least every 100 ms lets the loop notice the deadline or the program's end
            // when no X event comes.
            timeval slice{0, 100000};
            select(fd + 1, &in, nullptr, nullptr, &slice);
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::fprintf(stderr, "bench_xwatch: the program ended\n");
                break;
            }
            continue;
        }
        // Taken before the event is examined, so that the round trips to the server and the /proc
        // reads below don't add to the stamp.
        const long long now = MonotonicNs();
        // The top bit only marks events sent by another client with SendEvent.
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* ce = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (ce->parent == root && !ce->override_redirect) {
                created.insert(ce->window);
                // This level reports when the damage turns from empty to non-empty. It is never
                // subtracted here, so repeated drawing doesn't flood the loop.
                xcb_damage_create(c, xcb_generate_id(c), ce->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
            }
        } else if (type == XCB_MAP_NOTIFY && mapped == 0) {
            auto* me = reinterpret_cast<xcb_map_notify_event_t*>(e);
            // The local tests come first, since the pid and size each cost a round trip. The pid
            // is read at mapping because a new window may not carry it yet.
            if (me->event == root && !me->override_redirect && created.count(me->window) &&
                Descends(WindowPid(c, me->window, netWmPid), child) &&
                Sized(c, me->window, width, height)) {
                window = me->window;
                mapped = now;
            }
        } else if (type == ext->first_event + XCB_DAMAGE_NOTIFY) {
            auto* de = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            if (mapped != 0 && drawn == 0 && de->drawable == window) {
                drawn = now;
            }
        }
        free(e);
    }
    // A stamp of 0 means not seen and prints nan; one 123456000 ns after the start prints 123.456.
    const auto ms = [&](long long at) { return at ? (at - started) / 1e6 : std::nan(""); };
    std::printf("mapped_ms %.3f\ndrawn_ms %.3f\n", ms(mapped), ms(drawn));
    if (stay) {
        std::printf("pid %d\n", child);
        std::fflush(stdout);
        return 0;
    }
    std::fflush(stdout);
    kill(child, SIGTERM);
    // 50 tries 100 ms apart give the program about 5 s to end on SIGTERM before it is killed.
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return 0;
        }
        usleep(100000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 0;
}
