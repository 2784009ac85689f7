#pragma once
// Several listeners of one terminal's output as the pseudo-terminal delivered it, each added and
// removed alone: the pane's dev-server watcher, the phones that attached it. The first one added
// becomes the terminal's output tap (Terminal::set_output_tap), so they are called in order on
// whichever thread parses the output (the painted terminal's reader, the UI thread for the web
// one); nothing else may set that tap afterwards. Once a removal returns, that listener is not
// called again. A listener must neither block nor add or remove listeners itself.
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace hd {

class Terminal;

class OutputTaps {
  public:
    using Tap = std::function<void(std::string_view bytes)>;

    // An id for remove(), never 0.
    int add(Tap tap);
    // An id that is not (or no longer) there is ignored.
    void remove(int id);
    void call(std::string_view bytes);
    bool empty() const { return count_.load(std::memory_order_relaxed) == 0; }

  private:
    std::mutex mutex_;
    std::vector<std::pair<int, Tap>> taps_;
    int next_id_ = 1;
    std::atomic<int> count_{0};
};

// On the UI thread.
int add_output_tap(Terminal& terminal, OutputTaps::Tap tap);
void remove_output_tap(Terminal& terminal, int id);

} // namespace hd
