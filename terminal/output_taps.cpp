#include "terminal/output_taps.h"

#include <algorithm>

namespace hd {

int OutputTaps::add(Tap tap) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = next_id_++;
    if (tap) taps_.emplace_back(id, std::move(tap));
    count_.store(int(taps_.size()));
    return id;
}

void OutputTaps::remove(int id) {
    // Waits for a call under way, so the tap is really done with once this returns.
    std::lock_guard<std::mutex> lock(mutex_);
    taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [id](const auto& t) { return t.first == id; }),
                taps_.end());
    count_.store(int(taps_.size()));
}

void OutputTaps::call(std::string_view bytes) {
    if (empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& tap : taps_)
        tap.second(bytes);
}

} // namespace hd
