// Waits until a colour shows on the screen and prints when (nanoseconds since the epoch): the
// start-up scripts use it to stop their clock when a terminal's prompt is really on screen, as a
// user sees it, rather than when the terminal has read it.
//
//   colour_on_screen RRGGBB TIMEOUT_S [WIDTHxHEIGHT]          the X display in $DISPLAY
//   colour_on_screen RRGGBB TIMEOUT_S --command 'grim -t ppm -'  a command printing a P6 frame
//
// Exit status 0 when found, 1 when the time ran out, 2 on a usage or display error. Only the
// region from the top-left corner is looked at (the whole screen unless given).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool found_in_ppm(const std::vector<unsigned char>& data, unsigned rgb) {
    // "P6\n<w> <h>\n<max>\n" then RGB triples.
    if (data.size() < 16 || data[0] != 'P' || data[1] != '6') return false;
    std::size_t pos = 2;
    int fields = 0;
    while (pos < data.size() && fields < 3) {
        while (pos < data.size() && std::isspace(data[pos]))
            ++pos;
        while (pos < data.size() && !std::isspace(data[pos]))
            ++pos;
        ++fields;
    }
    ++pos; // the one blank after the maximum
    const unsigned char r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    for (std::size_t i = pos; i + 2 < data.size(); i += 3)
        if (data[i] == r && data[i + 1] == g && data[i + 2] == b) return true;
    return false;
}

bool grab_command(const std::string& command, unsigned rgb) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return false;
    std::vector<unsigned char> data;
    unsigned char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        data.insert(data.end(), buf, buf + n);
    ::pclose(p);
    return found_in_ppm(data, rgb);
}

bool grab_x11(Display* dpy, unsigned width, unsigned height, unsigned rgb) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return false;
    bool found = false;
    if (img->bits_per_pixel == 32) {
        for (unsigned y = 0; y < height && !found; ++y) {
            const auto* row = reinterpret_cast<const unsigned*>(img->data + y * img->bytes_per_line);
            for (unsigned x = 0; x < width; ++x)
                if ((row[x] & 0xffffff) == rgb) {
                    found = true;
                    break;
                }
        }
    } else {
        for (unsigned y = 0; y < height && !found; ++y)
            for (unsigned x = 0; x < width; ++x)
                if ((XGetPixel(img, int(x), int(y)) & 0xffffff) == rgb) {
                    found = true;
                    break;
                }
    }
    XDestroyImage(img);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RRGGBB TIMEOUT_S [WxH | --command CMD]\n", argv[0]);
        return 2;
    }
    const unsigned rgb = unsigned(std::strtoul(argv[1], nullptr, 16));
    const long long deadline = now_ns() + std::atoll(argv[2]) * 1000000000LL;
    std::string command;
    unsigned width = 0, height = 0;
    if (argc >= 5 && std::strcmp(argv[3], "--command") == 0)
        command = argv[4];
    else if (argc >= 4)
        std::sscanf(argv[3], "%ux%u", &width, &height);

    Display* dpy = nullptr;
    if (command.empty()) {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            std::fprintf(stderr, "cannot open the display\n");
            return 2;
        }
        const Screen* screen = DefaultScreenOfDisplay(dpy);
        if (width == 0 || width > unsigned(screen->width)) width = unsigned(screen->width);
        if (height == 0 || height > unsigned(screen->height)) height = unsigned(screen->height);
    }
    while (now_ns() < deadline) {
        const bool found = command.empty() ? grab_x11(dpy, width, height, rgb) : grab_command(command, rgb);
        if (found) {
            std::printf("%lld\n", now_ns());
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 1;
}
