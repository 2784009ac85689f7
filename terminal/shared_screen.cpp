/*
 * Feeds output into the screen model under a lock and gathers what the UI thread must handle. Both
 * feed() and take_output() go through feed_locked(), which fills changes_ until take_changes()
 * empties it. The atomics let the reader check the backlog and announce changes without the lock.
 */
#include "terminal/shared_screen.h"

#include <chrono>

namespace hd {

SharedScreen::SharedScreen(int rows, int cols, int history_lines) : model_(rows, cols, history_lines) {
    colors_.fill(-1);
    // Called during a feed, so under the lock.
    model_.on_reply = [this](std::string_view reply) { changes_.replies.append(reply); };
    model_.on_bell = [this] { ++changes_.bells; };
    model_.color_for = [this](int slot) { return slot >= 0 && slot < COLOR_SLOTS ? colors_[slot] : -1L; };
}

void SharedScreen::set_colors(const std::array<long, COLOR_SLOTS>& colors) {
    Locked l(*this);
    colors_ = colors;
}

void SharedScreen::set_tap(std::function<void(std::string_view)> tap) {
    Locked l(*this);
    tap_ = std::move(tap);
}

void SharedScreen::feed_locked(std::string_view bytes) {
    // Output brings a scrolled-back view back to the live screen.
    if (model_.view_offset() > 0) model_.scroll_to_bottom();
    model_.feed(bytes);
    changes_.fed += qsizetype(bytes.size());
    if (tap_) tap_(bytes);
    // kept_ mirrors the size of the kept bytes so that wants_output() need not lock.
    if (keep_bytes_.load(std::memory_order_relaxed)) {
        changes_.bytes.append(bytes.data(), qsizetype(bytes.size()));
        kept_.store(changes_.bytes.size(), std::memory_order_relaxed);
    }
}

void SharedScreen::feed(std::string_view bytes) {
    Locked l(*this);
    feed_locked(bytes);
}

void SharedScreen::take_output(const char* data, qsizetype size, const std::atomic<bool>& stopping) {
    {
        std::unique_lock<std::recursive_timed_mutex> lock(mutex_, std::defer_lock);
        // Waiting in short slices lets the reader notice `stopping` while another thread holds the
        // lock.
        while (!lock.try_lock_for(std::chrono::milliseconds(20)))
            if (stopping.load()) return; // the session ends: nobody waits for this output
        feed_locked(std::string_view(data, std::size_t(size)));
    }
    // The lock is already released here, so on_changed does not run under it.
    if (!change_told_.exchange(true) && on_changed) on_changed();
}

bool SharedScreen::wants_output() {
    if (kept_.load(std::memory_order_relaxed) < MAX_KEPT_BYTES) return true;
    // Set before the second look at kept_: a take in between either shows up there or finds
    // declined_ set and reports reading_waited.
    declined_.store(true);
    // Taken meanwhile: go on.
    return kept_.load() < MAX_KEPT_BYTES;
}

SharedScreen::Changes SharedScreen::take_changes() {
    Locked l(*this);
    Changes out = std::move(changes_);
    // Moving leaves the plain counters as they were, so they must be reset.
    changes_ = Changes();
    kept_.store(0);
    out.reading_waited = declined_.exchange(false);
    // Output parsed after this is told again.
    change_told_.store(false);
    return out;
}

} // namespace hd
