/*
 * Picks one of two bell kinds from the text on a screen and starts an outside player for it.
 * classify_bell_screen gives the kind; BellChime::play turns it into a file with sound_for, looks
 * for a player on PATH at each call and runs it. The time of the last start is kept between calls
 * to hold bells apart.
 */
#include "shell/bell_sounds.h"

#include "base/config.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace hd {

QString classify_bell_screen(const QString& screen) {
    // Static, so the pattern is built once. One match anywhere on the screen is enough, such as `❯
    // 1.` before a choice.
    static const QRegularExpression ASK_PATTERNS(
        QStringLiteral("(❯\\s*\\d[\\.\\)]|Do you want to (proceed|continue)|No, and tell Claude|"
                       "Yes, and (don'?t ask again|approve)|\\b1\\.\\s*Yes\\b|Would you like)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return ASK_PATTERNS.match(screen).hasMatch() ? QStringLiteral("ask") : QStringLiteral("done");
}

std::optional<QString> find_sound_player(const QString& path_variable) {
    const QStringList dirs = path_variable.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The order of the names outweighs that of the folders: paplay in the last folder wins over
    // pw-play in the first.
    for (const char* name : {"paplay", "pw-play", "gst-play-1.0"}) {
        for (const QString& dir : dirs) {
            const QFileInfo candidate(QDir(dir).filePath(QLatin1String(name)));
            if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
        }
    }
    return std::nullopt;
}

QStringList sound_player_arguments(const QString& program, const QString& file) {
    // Without these it would wait for keys on its terminal and print what it plays.
    if (QFileInfo(program).fileName() == QLatin1String("gst-play-1.0"))
        return {QStringLiteral("--no-interactive"), QStringLiteral("-q"), file};
    return {file};
}

BellChime::BellChime(Player player) : player_(std::move(player)) {
    if (!player_) {
        player_ = [](const QString& program, const QString& file) {
            QProcess process;
            process.setProgram(program);
            process.setArguments(sound_player_arguments(program, file));
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            // Detached, the player outlives this local QProcess, whose destructor would kill an
            // ordinary child.
            return process.startDetached();
        };
    }
}

bool BellChime::play(const QString& kind) {
    const std::optional<QString> file = sound_for(kind);
    if (!file) return false;
    // The timer is invalid until the first start, so the first bell passes. It restarts only once
    // a file and a player are found, so a bell that stayed silent for want of either does not hold
    // back the next.
    if (last_.isValid() && last_.elapsed() < GAP_MS) return false;
    const std::optional<QString> program = find_sound_player(qEnvironmentVariable("PATH"));
    if (!program) return false;
    last_.start();
    player_(*program, *file); // a player that fails to start is ignored
    return true;
}

} // namespace hd
