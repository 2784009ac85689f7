#pragma once
// The screen model of a painted terminal, shared between the thread that reads the shell's output
// and the UI thread. The reader parses each read into the model under its lock; the UI thread
// takes what the output left for it (answers to write back, bells, the bytes for listeners) and
// copies the rows it paints under the same lock, and paints without holding it.
#include "terminal/pty_reader.h"
#include "terminal/screen_model.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace hd {

class SharedScreen : public PtyOutputSink {
  public:
    // While the UI thread has not taken this much output for listeners, reading waits.
    static constexpr qsizetype MAX_KEPT_BYTES = 4 * 1024 * 1024;
    static constexpr int COLOR_SLOTS = ScreenModel::COLOR_CURSOR + 1;

    // The model, locked for as long as this lives. The UI thread may lock again while it holds
    // one; it must not wait for the reader meanwhile.
    class Locked {
      public:
        explicit Locked(SharedScreen& s) : lock_(s.mutex_), model_(&s.model_) {}
        ScreenModel* operator->() const { return model_; }
        ScreenModel& operator*() const { return *model_; }

      private:
        std::unique_lock<std::recursive_timed_mutex> lock_;
        ScreenModel* model_;
    };

    SharedScreen(int rows, int cols, int history_lines);
    Locked lock() { return Locked(*this); }

    // What output left for the UI thread since the last take.
    struct Changes {
        std::string replies; // answers the program asked for, in order
        int bells = 0;
        QByteArray bytes;            // the output as it came, while bytes are kept
        qsizetype fed = 0;           // bytes parsed
        bool reading_waited = false; // reading stopped for the kept bytes: wake the reader
    };
    Changes take_changes();
    // Called on the reader thread when output changed something, once until the next take.
    std::function<void()> on_changed;
    // Whether the output's bytes are kept for the UI thread (someone listens to them).
    void keep_bytes(bool keep) { keep_bytes_.store(keep); }
    // Sees each piece of output right after it is parsed, under the lock (see Terminal).
    void set_tap(std::function<void(std::string_view)> tap);
    // The colours programs may ask for, as ScreenModel::color_for answers them (-1: no answer).
    void set_colors(const std::array<long, COLOR_SLOTS>& colors);

    // Output that did not come from the terminal (the pane's own messages), on the UI thread:
    // parsed and kept exactly like read output. Calls no on_changed.
    void feed(std::string_view bytes);

    void take_output(const char* data, qsizetype size, const std::atomic<bool>& stopping) override;
    bool wants_output() override;

  private:
    void feed_locked(std::string_view bytes);

    std::recursive_timed_mutex mutex_;
    ScreenModel model_;
    Changes changes_;
    std::array<long, COLOR_SLOTS> colors_{};
    std::function<void(std::string_view)> tap_;
    std::atomic<bool> keep_bytes_{false};
    std::atomic<bool> change_told_{false};
    std::atomic<qsizetype> kept_{0};
    std::atomic<bool> declined_{false};
};

} // namespace hd
