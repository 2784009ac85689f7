#include "device/device_listing.h"

#include "device/adb.h"

#include <QStringList>
#include <algorithm>

namespace hd {
namespace {

const QString TYPES_MARK = QStringLiteral("@@harrowdeck-types@@");
const QString LONG_MARK = QStringLiteral("@@harrowdeck-long@@");

QStringList answer_lines(const QString& text) {
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

QString without_trailing_slashes(const QString& folder) {
    QString base = folder;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

void add_entry(std::vector<DeviceFileEntry>& rows, const QString& base, const QString& name, bool folder) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return;
    rows.push_back({name, base + QLatin1Char('/') + name, folder});
}

void sort_rows(std::vector<DeviceFileEntry>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const DeviceFileEntry& a, const DeviceFileEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name.toLower() < b.name.toLower();
    });
}

bool is_marker(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('*') || c == QLatin1Char('@') || c == QLatin1Char('=') ||
           c == QLatin1Char('|');
}

} // namespace

QString listing_command(const QString& folder) {
    const QString q = device_quote(folder);
    // The typed listing follows links, so a link to a folder (most of Android's top level:
    // /sdcard, /etc) is marked as the folder it leads to; a link that leads nowhere makes `ls -L`
    // fail, which must neither fail the listing nor pick the long form.
    return QStringLiteral(
               "ls -1 %1 && echo %2 && { if ls -1Fd / >/dev/null 2>&1; then ls -1FL %1 2>/dev/null; "
               "else echo %3 && ls -lL %1 2>/dev/null; fi; true; }")
        .arg(q, TYPES_MARK, LONG_MARK);
}

std::vector<DeviceFileEntry> parse_marked_listing(const QString& folder, const QString& output) {
    std::vector<DeviceFileEntry> rows;
    const QString base = without_trailing_slashes(folder);
    for (const QString& line : answer_lines(output)) {
        qsizetype end = line.size();
        while (end > 0 && is_marker(line[end - 1]))
            --end;
        add_entry(rows, base, line.left(end), line.endsWith(QLatin1Char('/')));
    }
    sort_rows(rows);
    return rows;
}

std::optional<std::vector<DeviceFileEntry>> parse_listing_answer(const QString& folder,
                                                                 const QString& answer) {
    const QStringList lines = answer_lines(answer);
    const qsizetype mark = lines.indexOf(TYPES_MARK);
    if (mark < 0) return std::nullopt;
    const QStringList names = lines.mid(0, mark);
    QStringList typed = lines.mid(mark + 1);
    const bool long_form = !typed.isEmpty() && typed.first() == LONG_MARK;
    if (long_form) {
        typed.removeFirst();
        // `ls -l` of a folder starts with its "total" line.
        if (!typed.isEmpty() && typed.first().startsWith(QLatin1String("total "))) typed.removeFirst();
    }
    const QString base = without_trailing_slashes(folder);
    if (typed.size() != names.size()) {
        if (long_form) {
            // Without type markers a folder cannot be told from a file: list names only.
            std::vector<DeviceFileEntry> rows;
            for (const QString& name : names)
                add_entry(rows, base, name, false);
            sort_rows(rows);
            return rows;
        }
        return parse_marked_listing(folder, typed.join(QLatin1Char('\n')));
    }
    // Both listings are sorted by name, so line i of one describes line i of the other.
    std::vector<DeviceFileEntry> rows;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool folder_row =
            long_form ? typed[i].startsWith(QLatin1Char('d')) : typed[i] == names[i] + QLatin1Char('/');
        add_entry(rows, base, names[i], folder_row);
    }
    sort_rows(rows);
    return rows;
}

QString size_command(const QString& path) {
    const QString q = device_quote(path);
    return QStringLiteral("stat -c %s %1 2>/dev/null || wc -c %1").arg(q);
}

std::optional<qint64> parse_size_answer(const QString& answer) {
    // `wc -c` prints the size and then the name.
    const QString first = answer.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    bool ok = false;
    const qint64 n = first.toLongLong(&ok);
    if (!ok || n < 0) return std::nullopt;
    return n;
}

} // namespace hd
