#pragma once
// The sound a terminal bell makes: "ask" when the pane's screen shows the agent asking something,
// "done" otherwise, at most one sound a second, played by the desktop's own sound player.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace hd {

// "ask" when the screen text shows a question or a numbered choice, else "done".
QString classify_bell_screen(const QString& screen);

// The first of paplay, pw-play and gst-play-1.0 found on PATH, or none. Each plays the theme's
// Ogg sounds (aplay would play them as noise, so it is not among them).
std::optional<QString> find_sound_player(const QString& path_variable);
// The arguments that make `program` play `file` once and quietly.
QStringList sound_player_arguments(const QString& program, const QString& file);

class BellChime {
  public:
    using Player = std::function<bool(const QString& program, const QString& file)>;
    // `player` starts the program on the file, detached; the default uses QProcess.
    explicit BellChime(Player player = {});

    // Plays the sound for `kind` unless one played less than a second ago. True when started.
    bool play(const QString& kind);

    static constexpr qint64 GAP_MS = 1000;

  private:
    Player player_;
    QElapsedTimer last_;
};

} // namespace hd
