/*
 * Carries a signal from its handler to an ordinary callback on the Qt event loop. A process-wide
 * pipe links the two, with a socket notifier watching its read end.
 */
#include "shell/quit_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace hd {
namespace {

int g_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void QuitSignals::install() {
    if (g_pipe[0] >= 0) return;
    // Non-blocking on both ends, so a full pipe cannot stall the handler and the drain loop ends
    // once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

QuitSignals::QuitSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
    install();
    if (g_pipe[0] < 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buf[64];
        // Bytes that piled up are drained together, giving one callback for several signals.
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        if (on_signal_) on_signal_();
    });
}

QuitSignals::~QuitSignals() = default;

} // namespace hd
