#pragma once
// Stack fixture projects for the project-properties tests: copies of tests/fixtures/stacks, the
// profile as comparable lines, and the value a round trip types into each kind of field.
#include "project_tools/project_info.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

using namespace hd::props; // the project-properties records

namespace hd::test {

// Copies fixture `name` (hidden files included) to `dest`; false when anything failed.
inline bool copy_stack_fixture(const QString& name, const QString& dest) {
    const QString src = (hd::test::fixtures_dir() + QStringLiteral("/stacks/")) + name;
    if (!QFileInfo(src).isDir()) return false;
    QDirIterator it(src, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    bool ok = QDir().mkpath(dest);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = dest + from.mid(src.size());
        ok = QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to) && ok;
    }
    return ok;
}

// The profile as lines: kinds, title, each section with its fields (key | file | value | how),
// icons, assets and facts, with paths relative to the root.
inline QStringList profile_lines(const Profile& p) {
    QStringList out;
    out << QStringLiteral("kinds: ") + p.kinds.join(QLatin1Char(' '));
    out << QStringLiteral("title: ") + p.title;
    for (const Section& s : p.sections) {
        out << QStringLiteral("section %1 [%2]%3")
                   .arg(s.name, s.icon, s.note.isEmpty() ? QString() : " " + s.note);
        for (const Field& f : s.fields) {
            const QString how = f.editable()       ? QStringLiteral("edit")
                                : !f.ask.isEmpty() ? QStringLiteral("ask")
                                                   : QStringLiteral("read");
            out << QStringLiteral("  %1 | %2 | %3 | %4 | %5")
                       .arg(f.key, f.label, f.path.isEmpty() ? QStringLiteral("-") : rel(p.root, f.path),
                            f.value, how);
        }
    }
    for (const AppIcon& i : p.icons)
        out << QStringLiteral("icon %1 | %2 | %3 | %4")
                   .arg(i.label, rel(p.root, i.path), i.size_text(), i.detail);
    for (const AssetGroup& a : p.assets)
        out << QStringLiteral("asset %1 | %2 | %3%4 files | %5")
                   .arg(a.label, rel(p.root, a.path))
                   .arg(a.count)
                   .arg(a.capped ? QStringLiteral("+") : QString())
                   .arg(a.declared ? QStringLiteral("declared") : QStringLiteral("found"));
    for (const Fact& f : p.facts)
        out << QStringLiteral("fact %1 = %2 | %3%4")
                   .arg(f.label, f.value, f.detail, f.is_volatile ? " (volatile)" : "");
    return out;
}

// A new value the field's check accepts, holding what each file kind must escape.
inline QString round_trip_value(const Field& f) {
    const QString v = f.validate;
    if (v.startsWith(QLatin1String("[0-9][0-9A-Za-z.\\-+]*("))) return QStringLiteral("9.8.7+42");
    if (v.startsWith(QLatin1String("[0-9]"))) return QStringLiteral("9.8.7");
    if (v == QLatin1String("\\d+")) return QStringLiteral("4242");
    if (v.startsWith(QLatin1String("[A-Za-z][A-Za-z0-9_]*"))) return QStringLiteral("com.roundtrip.app");
    if (v.startsWith(QLatin1String("[@A-Za-z0-9"))) return QStringLiteral("@harbor/round-trip");
    return QString::fromUtf8(
        "Round-trip \xe2\x80\x9cquoted\xe2\x80\x9d & <b> \"x\" \\ \xc3\xbc \xf0\x9f\x9a\x80");
}

} // namespace hd::test
