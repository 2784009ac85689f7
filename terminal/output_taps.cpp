#include "terminal/output_taps.h"

#include "terminal/terminal.h"

#include <QObject>
#include <algorithm>
#include <memory>

namespace hd {

namespace {

// Holds a terminal's listeners, as its child, for as long as the terminal lives; the tap itself
// keeps them too, so a call under way never outlives them.
class TapHub : public QObject {
  public:
    explicit TapHub(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("hd-output-taps")); }
    const std::shared_ptr<OutputTaps> taps = std::make_shared<OutputTaps>();
};

std::shared_ptr<OutputTaps> taps_of(Terminal& terminal, bool make) {
    for (QObject* child : terminal.children())
        if (auto* hub = dynamic_cast<TapHub*>(child)) return hub->taps;
    if (!make) return nullptr;
    auto* hub = new TapHub(&terminal);
    terminal.set_output_tap([taps = hub->taps](std::string_view bytes) { taps->call(bytes); });
    return hub->taps;
}

} // namespace

int OutputTaps::add(Tap tap) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = next_id_++;
    if (tap) taps_.emplace_back(id, std::move(tap));
    count_.store(int(taps_.size()));
    return id;
}

void OutputTaps::remove(int id) {
    // Waits for a call under way, so the listener is really done with once this returns.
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

int add_output_tap(Terminal& terminal, OutputTaps::Tap tap) {
    return taps_of(terminal, true)->add(std::move(tap));
}

void remove_output_tap(Terminal& terminal, int id) {
    if (const std::shared_ptr<OutputTaps> taps = taps_of(terminal, false)) taps->remove(id);
}

} // namespace hd
