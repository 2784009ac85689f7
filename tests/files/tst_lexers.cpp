// The lexers: every language covers its sample with typed tokens and gives the expected types,
// nested comments and heredocs end where they should, files and texts pick their lexer, and the
// styles answer every type through its ancestors.
#include "files/lexer.h"
#include "files/syntax_styles.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace hd::syntax;

// Lets QVariant hold this type, which addColumn and QFETCH rely on to carry the expectations of a
// row. It has to stand in the global namespace and before the first use.
Q_DECLARE_METATYPE(std::vector<QStringList>)

namespace {

// The type of the token that holds `needle` (the first occurrence), or "(none)".
QString type_of(const std::vector<Token>& tokens, const QString& text, const QString& needle) {
    // Only the first occurrence counts, so a needle in the table must not appear earlier in its
    // sample in another role.
    const qsizetype at = text.indexOf(needle);
    if (at < 0) return QStringLiteral("(missing)");
    // The needle must lie wholly inside one token, though the token may be longer: "str" is found
    // even if the lexer returns more around it. A needle that crosses a token boundary gives
    // "(split)", which a row may also expect on purpose, as the shell heredoc row does.
    for (const Token& t : tokens)
        if (t.offset <= at && at + needle.size() <= t.offset + t.text.size()) return t.type;
    return QStringLiteral("(split)");
}

} // namespace

// QtTest fills the table from the slot ending in _data and then runs the slot of the same name
// once per row. The sample rows check exact types, the sweep over all the lexer names checks
// coverage alone, and the remaining slots check the choice of lexer and the styles.
class TestLexers : public QObject {
    Q_OBJECT
  private slots:
    // The file name picks the lexer, so these rows also test the mapping from names to languages.
    // An expected type is a prefix: "Keyword" accepts "Keyword.Type" too, while "Keyword.Type"
    // does not accept plain "Keyword".
    void samples_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<QStringList>>("expect"); // {needle, type prefix}
        using V = std::vector<QStringList>;
        QTest::newRow("c")
            << "a.c"
            << "#include <stdio.h>\n/* block */\nint main(void) { char c = 'x'; return 0x1F; } // end\n"
            << V{{"#include <stdio.h>", "Comment.Preproc"},
                 {"/* block */", "Comment.Multiline"},
                 {"int", "Keyword.Type"},
                 {"main", "Name.Function"},
                 {"'x'", "Literal.String"},
                 {"0x1F", "Literal.Number"},
                 {"return", "Keyword"},
                 {"// end", "Comment.Single"}};
        QTest::newRow("c++") << "a.hpp"
                             << "template <typename T> class Box { auto v = nullptr; };\n"
                             << V{{"template", "Keyword"},
                                  {"Box", "Name.Class"},
                                  {"nullptr", "Keyword.Constant"}};
        // A raw string may run over a line end and must still come back as one token.
        QTest::newRow("go") << "m.go"
                            << "package main\nfunc f() string { return `raw\nline` }\n"
                            << V{{"package", "Keyword"},
                                 {"`raw\nline`", "Literal.String.Backtick"},
                                 {"string", "Keyword.Type"}};
        // The script text holds "q\"", where the backslash and the quote after it form an escape.
        // It must have its own type inside the string and must not be taken for the closing quote.
        QTest::newRow("javascript") << "a.js"
                                    << "const s = `t ${x}`; let n = null; console.log(\"q\\\"\");\n"
                                    << V{{"const", "Keyword"},
                                         {"null", "Keyword.Constant"},
                                         {"console", "Name.Builtin"},
                                         {"\\\"", "Literal.String.Double.Escape"}};
        QTest::newRow("typescript") << "a.tsx"
                                    << "interface P { n: number }\nexport type Q = P;\n"
                                    << V{{"interface", "Keyword"},
                                         {"number", "Keyword.Type"},
                                         {"export", "Keyword"}};
        QTest::newRow("java") << "A.java"
                              << "@Override public String s() { return \"a\"; }\n"
                              << V{{"@Override", "Name.Decorator"},
                                   {"public", "Keyword"},
                                   {"String", "Keyword.Type"}};
        QTest::newRow("kotlin")
            << "a.kt"
            << "data class P(val x: Int) /* a /* b */ c */\nval s = \"\"\"multi\nline\"\"\"\n"
            << V{{"data", "Keyword"},
                 {"/* a /* b */ c */", "Comment.Multiline"},
                 {"\"\"\"multi\nline\"\"\"", "Literal.String.Doc"}};
        QTest::newRow("gradle") << "build.gradle"
                                << "plugins { id 'com.android.application' }\n"
                                << V{{"plugins", "Keyword"},
                                     {"'com.android.application'", "Literal.String.Single"}};
        QTest::newRow("rust") << "a.rs"
                              << "/* outer /* inner */ still comment */ fn main() { let s: &str = \"x\"; }\n"
                              << V{{"/* outer /* inner */ still comment */", "Comment.Multiline"},
                                   {"fn", "Keyword"},
                                   {"main", "Name.Function"},
                                   {"str", "Keyword.Type"}};
        QTest::newRow("swift") << "a.swift"
                               << "import UIKit\nlet x: Int = 1 // one\n"
                               << V{{"import", "Keyword"},
                                    {"Int", "Keyword.Type"},
                                    {"// one", "Comment.Single"}};
        QTest::newRow("dart") << "main.dart"
                              << "void main() async { final s = 'a'; await f(); }\n"
                              << V{{"void", "Keyword.Type"},
                                   {"async", "Keyword"},
                                   {"'a'", "Literal.String.Single"}};
        QTest::newRow("php") << "i.php"
                             << "<?php\n$name = \"x\"; echo $name; # note\n"
                             << V{{"$name", "Name.Variable"},
                                  {"echo", "Keyword"},
                                  {"# note", "Comment.Single"}};
        // The docstring spans two lines and has a type of its own, apart from ordinary strings;
        // the needle includes both sets of quotes, so they belong to the same token.
        QTest::newRow("python")
            << "a.py"
            << "@dataclass\ndef build(x):\n    \"\"\"Doc\n    string\"\"\"\n    return None  # c\n"
            << V{{"@dataclass", "Name.Decorator"},
                 {"def", "Keyword"},
                 {"\"\"\"Doc\n    string\"\"\"", "Literal.String.Doc"},
                 {"None", "Keyword.Constant"},
                 {"# c", "Comment.Single"},
                 {"build", "Name.Function"}};
        QTest::newRow("ruby") << "a.rb"
                              << "class A\n  def go(x) = :sym\nend\n"
                              << V{{"class", "Keyword"},
                                   {":sym", "Literal.String.Symbol"},
                                   {"end", "Keyword"}};
        // The rest of the first line, "| grep x", is still code; the body starts on the next line.
        // It is one token that takes in "$HOME" and its final newline and stops before the
        // terminator. "EOF\necho" is expected to be split, which shows that the terminator does
        // not swallow the command after it.
        QTest::newRow("shell heredoc")
            << "run.sh"
            << "cat <<EOF | grep x\nif this is not code\n$HOME\nEOF\necho \"$USER\" 'q' # done\n"
            << V{{"<<EOF", "Operator"},
                 {"if this is not code\n$HOME\n", "Literal.String.Heredoc"},
                 {"EOF\necho", "(split)"},
                 {"echo", "Name.Builtin"},
                 {"$USER", "Literal.String.Interpol"},
                 {"'q'", "Literal.String.Single"},
                 {"# done", "Comment.Single"}};
        // With <<- the terminator may be indented by tabs, and the quotes around END are not part
        // of the word that closes the body. The "fi" after it would not be a keyword if the
        // heredoc had run on to the end of the text.
        QTest::newRow("zsh quoted heredoc")
            << "a.zsh"
            << "cat <<-'END'\n\tbody $x\n\tEND\nfi\n"
            << V{{"\tbody $x\n", "Literal.String.Heredoc"}, {"fi", "Keyword"}};
        // The .vue name must lead to a lexer that knows markup.
        QTest::newRow("html") << "a.vue"
                              << "<!-- c --><div class=\"x\">a &amp; b</div>\n"
                              << V{{"<!-- c -->", "Comment.Multiline"},
                                   {"<div", "Name.Tag"},
                                   {"class", "Name.Attribute"},
                                   {"\"x\"", "Literal.String"},
                                   {"&amp;", "Name.Entity"}};
        QTest::newRow("xml") << "a.xml"
                             << "<?xml version=\"1.0\"?>\n<a b='c'/>\n"
                             << V{{"<?xml version=\"1.0\"?>", "Comment.Preproc"}, {"<a", "Name.Tag"}};
        QTest::newRow("css") << "a.scss"
                             << "/* c */ .box { color: #fff; width: 10px; $v: 1; }\n"
                             << V{{"/* c */", "Comment.Multiline"},
                                  {".box", "Name.Class"},
                                  {"color", "Name.Attribute"},
                                  {"#fff", "Literal.Number"},
                                  {"10px", "Literal.Number"}};
        // A key and a string value are written alike, so they are told apart by their place: "k"
        // is typed as a tag and "s" as a string.
        QTest::newRow("json") << "a.json"
                              << "{\"k\": [1, true, null, \"s\"]}\n"
                              << V{{"\"k\"", "Name.Tag"},
                                   {"1", "Literal.Number"},
                                   {"true", "Keyword.Constant"},
                                   {"\"s\"", "Literal.String"}};
        // A bare yes is a constant here, not plain text.
        QTest::newRow("yaml") << "a.yml"
                              << "# c\nname: app\nlist:\n  - yes\n  - \"q\"\n"
                              << V{{"# c", "Comment"},
                                   {"name", "Name.Tag"},
                                   {"yes", "Keyword.Constant"},
                                   {"\"q\"", "Literal.String"}};
        QTest::newRow("toml") << "Cargo.toml"
                              << "[package]\nname = \"x\" # c\nversion = 1.5\n"
                              << V{{"[package]", "Keyword.Namespace"},
                                   {"name", "Name.Attribute"},
                                   {"\"x\"", "Literal.String"},
                                   {"1.5", "Literal.Number"}};
        // A doubled quote stands for one quote inside an SQL string, so 'a''b' has to be one token
        // and not two strings side by side.
        QTest::newRow("sql") << "q.sql"
                             << "SELECT id FROM t WHERE name = 'a''b'; -- c\n"
                             << V{{"SELECT", "Keyword"},
                                  {"'a''b'", "Literal.String"},
                                  {"-- c", "Comment.Single"}};
        // The needle runs from the opening fence to the closing one, so the whole block has to be
        // a single token.
        QTest::newRow("markdown") << "README.md"
                                  << "# Title\n\nSome **bold** and `code`.\n\n- item\n```\nfenced\n```\n"
                                  << V{{"# Title", "Generic.Heading"},
                                       {"**bold**", "Generic.Strong"},
                                       {"`code`", "Literal.String"},
                                       {"```\nfenced\n```", "Literal.String"}};
        // The quote is never closed. The string has to give up at the line end, or "int" on the
        // next line would be typed as part of it.
        QTest::newRow("unclosed string stays on its line") << "a.c"
                                                           << "char *s = \"open\nint x;\n"
                                                           << V{{"int", "Keyword.Type"}};
    }
    void samples() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(std::vector<QStringList>, expect);
        const auto lexer = lexer_for_filename(file);
        QVERIFY2(lexer, qPrintable(file));
        const auto tokens = lexer->tokens(text);
        // The tokens cover the text, in order, without gaps or overlaps, and every one is typed.
        int at = 0;
        // Here at holds the end of the tokens seen so far. Each token must start exactly there: a
        // higher offset means a gap, a lower one an overlap.
        for (const Token& t : tokens) {
            QCOMPARE(t.offset, at);
            // An empty token would pass the offset check without moving on, so it is refused
            // separately.
            QVERIFY(!t.text.isEmpty());
            // A token typed Error also fails, since the samples are meant to hold only text their
            // lexer recognises.
            QVERIFY2(!t.type.isEmpty() && t.type != QLatin1String("Error"),
                     qPrintable(QStringLiteral("%1 at %2: '%3'").arg(t.type).arg(t.offset).arg(t.text)));
            QCOMPARE(text.mid(t.offset, t.text.size()), t.text);
            at += int(t.text.size());
        }
        // Catches a lexer that stops early; the loop alone cannot notice text left over after the
        // last token.
        QCOMPARE(at, int(text.size()));
        for (const QStringList& e : expect) {
            const QString type = type_of(tokens, text, e[0]);
            QVERIFY2(type.startsWith(e[1]),
                     qPrintable(QStringLiteral("%1: %2, not %3").arg(e[0], type, e[1])));
        }
    }

    // Feeds one awkward text to each named lexer and checks that the offsets join up to the end.
    // Types are not checked, because much of the sample is foreign to any one language.
    void every_language_has_a_sample_without_gaps() {
        // Mixes comment marks, quotes and brackets of several languages with a non-ASCII letter, a
        // lone backslash and both kinds of line end. Offsets count UTF-16 units, so the accented
        // letter takes one.
        const QString sample =
            QStringLiteral("x = 1 # a // b /* c */ \"s\" 's' `t` <a> {} [] ; \u00e9 \\ @ $ ~\n\t\r\n");
        // "Text" is added by hand and takes the plain_lexer() branch instead of a lookup by name.
        for (const QString& name : lexer_names() + QStringList{QStringLiteral("Text")}) {
            const auto lexer = name == QLatin1String("Text") ? plain_lexer() : lexer_by_name(name);
            int at = 0;
            for (const Token& t : lexer->tokens(sample)) {
                QCOMPARE(t.offset, at);
                at += int(t.text.size());
            }
            QCOMPARE(at, int(sample.size()));
        }
    }

    // Rows with an empty text must be settled by the path. The others have a name without an
    // extension, so their answer is expected from the content.
    void choosing_a_lexer_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lexer"); // empty: none
        // The upper-case extension checks that case makes no difference.
        QTest::newRow("by extension") << "/a/b.PY"
                                      << ""
                                      << "Python";
        QTest::newRow("dockerfile") << "/a/Dockerfile"
                                    << ""
                                    << "Shell";
        QTest::newRow("unknown extension") << "/a/b.zzz"
                                           << ""
                                           << "";
        // The interpreter is bash, the argument of env, and not env itself.
        QTest::newRow("shebang") << "/bin/tool"
                                 << "#!/usr/bin/env bash\necho"
                                 << "Shell";
        // The version digit after the name must not hide the language.
        QTest::newRow("python shebang") << "tool"
                                        << "#!/usr/bin/python3\n"
                                        << "Python";
        QTest::newRow("xml declaration") << "data"
                                         << "<?xml version='1.0'?><a/>"
                                         << "XML";
        QTest::newRow("html") << "page"
                              << "<!DOCTYPE html>\n<html>"
                              << "HTML";
        // Leading blanks before the brace must not stop the guess.
        QTest::newRow("json") << "config"
                              << "  {\"a\": 1}"
                              << "JSON";
        // Ordinary words must give no lexer at all instead of a poor guess.
        QTest::newRow("prose") << "notes"
                               << "just words"
                               << "";
    }
    void choosing_a_lexer() {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, lexer);
        auto chosen = lexer_for_filename(path);
        // The name has priority, and the content is consulted only when the name gives nothing.
        if (!chosen) chosen = guess_lexer(text);
        // No lexer turns into a null QString, which compares equal to the empty string in the
        // table.
        QCOMPARE(chosen ? chosen->name() : QString(), lexer);
    }

    void styles_answer_every_type_data() {
        QTest::addColumn<QString>("style");
        // Each style name serves as both the row's label and its value, so a failure shows which
        // style is at fault.
        for (const char* s : {"one-dark", "dracula", "nord", "gruvbox-dark", "monokai", "solarized-dark",
                              "github-dark", "solarized-light"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void styles_answer_every_type() {
        QFETCH(QString, style);
        // Returns a pointer that is null for an unknown name, as the last check of this test
        // confirms, so it must be tested before it is dereferenced.
        const Style* s = style_by_name(style);
        QVERIFY(s);
        // A type the style lacks takes its nearest ancestor's look.
        QCOMPARE(style_for(*s, QStringLiteral("Comment.Single.Deeper")).color,
                 style_for(*s, QStringLiteral("Comment")).color);
        QVERIFY(style_for(*s, QStringLiteral("Comment")).italic);
        // With no known ancestor the search ends at the style's base look, the one an empty type
        // gives. "Unheard.Of" must therefore have the same colour as the empty type.
        QCOMPARE(style_for(*s, QStringLiteral("Unheard.Of")).color, style_for(*s, QString()).color);
        // The base look is the last resort for unknown types, so it must have a colour itself; the
        // comparison above would also pass if both were empty.
        QVERIFY(!style_for(*s, QString()).color.isEmpty());
        // Guards against a style whose lookups all fall through to one colour, which the equality
        // checks above would not notice.
        QVERIFY(style_for(*s, QStringLiteral("Keyword")).color !=
                style_for(*s, QStringLiteral("Literal.String")).color);
        QVERIFY(!style_by_name(QStringLiteral("no-such-style")));
    }
};

HD_TEST_MAIN(TestLexers)
#include "tst_lexers.moc"
