#pragma once
// The listeners of one terminal's output as the pseudo-terminal delivered it, called in order on
// whichever thread parses it (the painted terminal's reader, the UI thread for the web one).
// Taps are added and removed on the UI thread while output flows; once remove() returns, that tap
// is not called again. A tap must neither block nor add or remove taps itself.
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace hd {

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

} // namespace hd
