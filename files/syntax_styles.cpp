/*
 * Holds a fixed table of colour styles and looks up how a token is drawn. Each style starts as a
 * short list of colours, which make() spreads over the token types, so related types share a
 * colour. The table is built on first use and does not change afterwards. A caller gets a style
 * with style_by_name() and passes it with a token type to style_for(), which falls back to broader
 * types when the exact one has no entry.
 */
#include "files/syntax_styles.h"

#include "files/lexer.h"

namespace hd::syntax {
namespace {

// Filled by position in styles(), so the order of the fields is part of the data: inserting or
// moving one shifts the colours of every style. A list that is too short still compiles and leaves
// null pointers at the end.
struct Palette {
    const char *text, *comment, *keyword, *string, *number, *function, *type, *name_tag, *op, *constant,
        *heading, *error;
};

// The empty key is the last stop of the search in style_for(), so each style built here has an
// answer for every type that leads back to it.
Style make(const Palette& p) {
    auto c = [](const char* hex, bool bold = false, bool italic = false) {
        return TokenStyle{QString::fromLatin1(hex), bold, italic};
    };
    return Style{
        {QString(), c(p.text)},
        {QStringLiteral("Text"), c(p.text)},
        {QStringLiteral("Error"), c(p.error)},
        {QStringLiteral("Comment"), c(p.comment, false, true)},
        {QStringLiteral("Comment.Preproc"), c(p.keyword)},
        {QStringLiteral("Keyword"), c(p.keyword)},
        {QStringLiteral("Keyword.Type"), c(p.type)},
        {QStringLiteral("Keyword.Constant"), c(p.constant)},
        {QStringLiteral("Keyword.Namespace"), c(p.type, true)},
        {QStringLiteral("Name"), c(p.text)},
        {QStringLiteral("Name.Function"), c(p.function)},
        {QStringLiteral("Name.Class"), c(p.type)},
        {QStringLiteral("Name.Builtin"), c(p.constant)},
        {QStringLiteral("Name.Decorator"), c(p.function)},
        {QStringLiteral("Name.Tag"), c(p.name_tag)},
        {QStringLiteral("Name.Attribute"), c(p.number)},
        {QStringLiteral("Name.Variable"), c(p.name_tag)},
        {QStringLiteral("Name.Label"), c(p.constant)},
        {QStringLiteral("Name.Entity"), c(p.constant)},
        {QStringLiteral("Literal"), c(p.number)},
        {QStringLiteral("Literal.String"), c(p.string)},
        {QStringLiteral("Literal.String.Escape"), c(p.constant)},
        {QStringLiteral("Literal.String.Interpol"), c(p.name_tag)},
        {QStringLiteral("Literal.Number"), c(p.number)},
        {QStringLiteral("Operator"), c(p.op)},
        {QStringLiteral("Punctuation"), c(p.text)},
        {QStringLiteral("Generic.Heading"), c(p.heading, true)},
        {QStringLiteral("Generic.Strong"), c(p.text, true)},
        {QStringLiteral("Generic.Emph"), c(p.text, false, true)},
    };
}

// A local static is built once, even if several threads ask first, and lives until the program
// ends; the pointers given out by style_by_name() rely on that.
const std::map<QString, Style>& styles() {
    static const std::map<QString, Style> all = {
        {QStringLiteral("one-dark"),
         make({"#abb2bf", "#7f848e", "#c678dd", "#98c379", "#d19a66", "#61afef", "#e5c07b", "#e06c75",
               "#56b6c2", "#d19a66", "#e06c75", "#f44747"})},
        {QStringLiteral("dracula"), make({"#f8f8f2", "#6272a4", "#ff79c6", "#f1fa8c", "#bd93f9", "#50fa7b",
                                          "#8be9fd", "#ff79c6", "#ff79c6", "#bd93f9", "#bd93f9", "#ff5555"})},
        {QStringLiteral("nord"), make({"#d8dee9", "#616e88", "#81a1c1", "#a3be8c", "#b48ead", "#88c0d0",
                                       "#8fbcbb", "#81a1c1", "#81a1c1", "#b48ead", "#88c0d0", "#bf616a"})},
        {QStringLiteral("gruvbox-dark"),
         make({"#ebdbb2", "#928374", "#fb4934", "#b8bb26", "#d3869b", "#b8bb26", "#fabd2f", "#8ec07c",
               "#fe8019", "#d3869b", "#fabd2f", "#fb4934"})},
        {QStringLiteral("monokai"), make({"#f8f8f2", "#75715e", "#f92672", "#e6db74", "#ae81ff", "#a6e22e",
                                          "#66d9ef", "#f92672", "#f92672", "#ae81ff", "#a6e22e", "#f92672"})},
        {QStringLiteral("solarized-dark"),
         make({"#93a1a1", "#586e75", "#859900", "#2aa198", "#d33682", "#268bd2", "#b58900", "#268bd2",
               "#859900", "#cb4b16", "#cb4b16", "#dc322f"})},
        {QStringLiteral("github-dark"),
         make({"#c9d1d9", "#8b949e", "#ff7b72", "#a5d6ff", "#79c0ff", "#d2a8ff", "#ffa657", "#7ee787",
               "#ff7b72", "#79c0ff", "#1f6feb", "#f85149"})},
        {QStringLiteral("solarized-light"),
         make({"#586e75", "#93a1a1", "#859900", "#2aa198", "#d33682", "#268bd2", "#b58900", "#268bd2",
               "#859900", "#cb4b16", "#cb4b16", "#dc322f"})},
    };
    return all;
}

} // namespace

// Null for an unknown name, so check before use. The match is exact, including case: "nord" is
// found, "Nord" is not.
const Style* style_by_name(const QString& name) {
    const auto it = styles().find(name);
    return it == styles().end() ? nullptr : &it->second;
}

// The names come in the sorted order of the map, not in the order written above: "dracula" is
// first.
QStringList style_names() {
    QStringList out;
    for (const auto& [name, style] : styles())
        out << name;
    return out;
}

// Tries the type itself, then what parent_type() makes of it, step by step; "Name.Tag" has its own
// entry and is found at once. The loop ends only because parent_type() has to arrive at the empty
// string.
TokenStyle style_for(const Style& style, const QString& type) {
    for (QString t = type;; t = parent_type(t)) {
        const auto it = style.find(t);
        if (it != style.end()) return it->second;
        // Tested after the lookup, so that the entry under the empty key gets its turn first. The
        // default TokenStyle is reached only with a Style that lacks that entry.
        if (t.isEmpty()) return {};
    }
}

} // namespace hd::syntax
