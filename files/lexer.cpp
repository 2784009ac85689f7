// The languages: C-family ones from one builder, the others from their own small tables.
#include "files/lexer.h"

#include "files/rule_lexer.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>

namespace hd::syntax {
namespace {

using States = std::map<QString, std::vector<Rule>>;
// Set during start-up, so registry() must not be called first from another file's static
// initialiser, which may run before this string exists.
const QString WS = QStringLiteral("Text.Whitespace");

// Word lists are written as adjacent literals that the compiler joins, so each piece but the last
// must end in a space or two words fuse. Doubled spaces do no harm, as empty parts are dropped.
QStringList split(const char* list) {
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Gives the rules for the state entered after an opening quote, which the caller's root rule has
// already taken. Reading "a\"b" goes: body a, escape \", body b, then the closing quote, which
// pops back. With multiline set, a newline is part of the string rather than its end.
std::vector<Rule> string_rules(const QString& quote, const QString& type, bool multiline = false) {
    // Inside a string: escapes, the closing quote, everything else; a line end closes a string
    // that cannot span lines, so an unclosed quote colours one line only.
    const QString q = QRegularExpression::escape(quote);
    // The escape rule comes first so that an escaped quote does not close the string; it also
    // takes a backslash before a newline, which carries even a one-line string over to the next
    // line. The last rule is for a backslash with nothing after it, which the others leave.
    return {rule(QStringLiteral("\\\\(?:.|\\n)"), type + QStringLiteral(".Escape")),
            rule(q, type, QStringLiteral("#pop")), rule(QStringLiteral("[^\\\\%1\\n]+").arg(q), type),
            multiline ? rule(QStringLiteral("\\n"), type)
                      : rule(QStringLiteral("\\n"), WS, QStringLiteral("#pop")),
            rule(QStringLiteral("."), type)};
}

// With nesting, an inner opener pushes the comment state again and each closer pops one level, so
// depth goes 1, 2, 1, 0 over a comment holding another. Without it, the first closer ends the
// comment. The rules must be stored under "comment", the state name pushed here and by the root
// rules.
std::vector<Rule> comment_rules(bool nested) {
    std::vector<Rule> r;
    if (nested)
        r.push_back(
            rule(QStringLiteral("/\\*"), QStringLiteral("Comment.Multiline"), QStringLiteral("comment")));
    r.push_back(rule(QStringLiteral("\\*/"), QStringLiteral("Comment.Multiline"), QStringLiteral("#pop")));
    r.push_back(rule(QStringLiteral("[^*/]+"), QStringLiteral("Comment.Multiline")));
    // Has to stay after the opener and closer rules, or it would take their two characters apart.
    r.push_back(rule(QStringLiteral("[*/]"), QStringLiteral("Comment.Multiline")));
    return r;
}

// Describes one language to c_family(). The Registry fills the first five fields by position, as
// name, keywords, types, constants and builtins, so a field added among them would shift the
// lists; the flags are set by name afterwards.
struct CFamily {
    QString name;
    QStringList keywords, types, constants, builtins;
    bool nested_comments = false;
    bool hash_preproc = false; // C and C++ "#include"
    bool backtick_strings = false;
    bool single_quote_strings = true;
    bool triple_strings = false; // Kotlin, Dart, Swift, Groovy
    bool decorators = true;      // @Annotation
    bool dollar_names = false;   // $var (PHP)
};

// Turns a description into a lexer with a root state and the states "comment", "dq", "sq" and
// "bq", which root rules enter by name and a closing mark leaves. The root rules run from narrow
// to broad: comments and strings, numbers, word lists, then names, operators and punctuation. A
// new rule belongs before any broader one that could match the same text; the general name rule,
// for one, also fits a keyword.
std::shared_ptr<const Lexer> c_family(const CFamily& f) {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("\\s+"), WS));
    if (f.hash_preproc)
        root.push_back(rule(QStringLiteral("#[ \\t]*[A-Za-z_]+(?:[^\\n\\\\]|\\\\.)*"),
                            QStringLiteral("Comment.Preproc")));
    root.push_back(rule(QStringLiteral("//[^\\n]*"), QStringLiteral("Comment.Single")));
    // The $ flag turns on "#" comments too. The preprocessor rule above also claims "#", but no
    // language here sets both flags.
    if (f.dollar_names) root.push_back(rule(QStringLiteral("#[^\\n]*"), QStringLiteral("Comment.Single")));
    root.push_back(
        rule(QStringLiteral("/\\*"), QStringLiteral("Comment.Multiline"), QStringLiteral("comment")));
    // Has to precede the plain double-quote rule, which would read three quotes as an empty string
    // and the opening of another. An unclosed block runs to the end of the text.
    if (f.triple_strings)
        root.push_back(
            rule(QStringLiteral("\"\"\"[\\s\\S]*?(?:\"\"\"|$)"), QStringLiteral("Literal.String.Doc")));
    root.push_back(rule(QStringLiteral("\""), QStringLiteral("Literal.String.Double"), QStringLiteral("dq")));
    if (f.single_quote_strings)
        root.push_back(
            rule(QStringLiteral("'"), QStringLiteral("Literal.String.Single"), QStringLiteral("sq")));
    else
        root.push_back(
            rule(QStringLiteral("'(?:\\\\.|[^'\\\\\\n]){1,8}'"), QStringLiteral("Literal.String.Char")));
    if (f.backtick_strings)
        root.push_back(
            rule(QStringLiteral("`"), QStringLiteral("Literal.String.Backtick"), QStringLiteral("bq")));
    // Hex and binary come first, then decimals with an optional fraction, exponent and suffix:
    // 1.5e-3f is 1.5, e-3 and f, and 1_000u32 is 1_000 and u32. A leading dot needs a digit after
    // it, so .5 is one number while the dot in a.b is left to punctuation.
    root.push_back(rule(QStringLiteral("0[xX][0-9a-fA-F_]+[uUlL]*|0[bB][01_]+|(?:\\d[\\d_]*\\.?[\\d_]*|\\."
                                       "\\d[\\d_]*)(?:[eE][+-]?\\d+)?[a-zA-Z0-9_]*"),
                        QStringLiteral("Literal.Number")));
    if (f.decorators)
        root.push_back(rule(QStringLiteral("@[A-Za-z_][\\w.]*"), QStringLiteral("Name.Decorator")));
    if (f.dollar_names)
        root.push_back(rule(QStringLiteral("\\$[A-Za-z_]\\w*"), QStringLiteral("Name.Variable")));
    // The word lists stand before the name rules so that "if (" is a keyword and not a call. A
    // language without a list gets no rule for it.
    if (!f.keywords.isEmpty()) root.push_back(words(f.keywords, QStringLiteral("Keyword")));
    if (!f.types.isEmpty()) root.push_back(words(f.types, QStringLiteral("Keyword.Type")));
    if (!f.constants.isEmpty()) root.push_back(words(f.constants, QStringLiteral("Keyword.Constant")));
    if (!f.builtins.isEmpty()) root.push_back(words(f.builtins, QStringLiteral("Name.Builtin")));
    // Looks ahead for the bracket without taking it, so the bracket is still coloured as
    // punctuation. The call is tested before the class and plain names: Foo( is a function, Foo x
    // has a class name, foo x a plain name.
    root.push_back(rule(QStringLiteral("[A-Za-z_$][\\w$]*(?=\\s*\\()"), QStringLiteral("Name.Function")));
    root.push_back(rule(QStringLiteral("[A-Z][\\w$]*"), QStringLiteral("Name.Class")));
    root.push_back(rule(QStringLiteral("[A-Za-z_$\\x{80}-\\x{10FFFF}][\\w$]*"), QStringLiteral("Name")));
    root.push_back(rule(QStringLiteral("[-+*/%=<>!&|^~?:]+"), QStringLiteral("Operator")));
    root.push_back(rule(QStringLiteral("[()\\[\\]{};,.#\\\\@]"), QStringLiteral("Punctuation")));
    s[QStringLiteral("comment")] = comment_rules(f.nested_comments);
    s[QStringLiteral("dq")] = string_rules(QStringLiteral("\""), QStringLiteral("Literal.String.Double"));
    s[QStringLiteral("sq")] = string_rules(QStringLiteral("'"), QStringLiteral("Literal.String.Single"));
    s[QStringLiteral("bq")] =
        string_rules(QStringLiteral("`"), QStringLiteral("Literal.String.Backtick"), true);
    return std::make_shared<RuleLexer>(f.name, std::move(s));
}

// Builds the lexers for languages whose comments start with "#". The shell flag picks between two
// sets of rules: here-documents, variables and backticks for shells, and triple-quoted strings,
// decorators, symbols and calls for Python and Ruby, which share one table.
std::shared_ptr<const Lexer> hash_language(const QString& name, const QStringList& keywords,
                                           const QStringList& constants, const QStringList& builtins,
                                           bool shell) {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("\\s+"), WS));
    root.push_back(rule(QStringLiteral("#[^\\n]*"), QStringLiteral("Comment.Single")));
    if (shell) {
        // \g{-2} counts groups back from where it stands: -1 is the delimiter word and -2 the
        // quote, so the closing quote must equal the opening one, or both be absent. <<-'EOF' and
        // <<EOF match. <<< does not, since a third "<" is neither a quote nor the start of a word,
        // and goes to the operator rule.
        Rule h =
            rule(QStringLiteral("<<-?[ \\t]*(['\"]?)([A-Za-z_][\\w]*)\\g{-2}"), QStringLiteral("Operator"));
        h.heredoc = true;
        root.push_back(h);
        // Taking the variable whole matters for $# and ${#list}: left apart, their "#" would start
        // a comment. One digit is taken, so $10 reads as $1 and 0, as shells have it.
        root.push_back(rule(QStringLiteral("\\$(?:\\{[^}\\n]*\\}|[A-Za-z_]\\w*|[0-9@#?*!$-])"),
                            QStringLiteral("Name.Variable")));
        root.push_back(rule(QStringLiteral("\\$\\("), QStringLiteral("Punctuation")));
    } else {
        root.push_back(rule(QStringLiteral("(?:[rRbBuUfF]{0,2})\"\"\"[\\s\\S]*?(?:\"\"\"|$)"),
                            QStringLiteral("Literal.String.Doc")));
        root.push_back(rule(QStringLiteral("(?:[rRbBuUfF]{0,2})'''[\\s\\S]*?(?:'''|$)"),
                            QStringLiteral("Literal.String.Doc")));
        root.push_back(rule(QStringLiteral("@[A-Za-z_][\\w.]*"), QStringLiteral("Name.Decorator")));
        root.push_back(rule(QStringLiteral(":[A-Za-z_]\\w*"), QStringLiteral("Literal.String.Symbol")));
        root.push_back(rule(QStringLiteral("[@$]{1,2}[A-Za-z_]\\w*"), QStringLiteral("Name.Variable")));
    }
    root.push_back(rule(QStringLiteral("\""), QStringLiteral("Literal.String.Double"), QStringLiteral("dq")));
    // Shell single quotes have no escapes and may span lines, so one pattern takes the string up
    // to its closing quote, or to the end of the text when there is none, and no state is entered.
    // Elsewhere the quote opens "sq", where escapes count.
    root.push_back(rule(shell ? QStringLiteral("'[^']*'?") : QStringLiteral("'"),
                        QStringLiteral("Literal.String.Single"), shell ? QString() : QStringLiteral("sq")));
    if (shell)
        root.push_back(
            rule(QStringLiteral("`"), QStringLiteral("Literal.String.Backtick"), QStringLiteral("bq")));
    // The hex branch must come first: the decimal one would take the 0 of 0x1F and leave x1F to be
    // read as a name.
    root.push_back(rule(QStringLiteral("0[xX][0-9a-fA-F_]+|\\d[\\d_]*\\.?[\\d_]*(?:[eE][+-]?\\d+)?[jJlL]?"),
                        QStringLiteral("Literal.Number")));
    root.push_back(words(keywords, QStringLiteral("Keyword")));
    if (!constants.isEmpty()) root.push_back(words(constants, QStringLiteral("Keyword.Constant")));
    if (!builtins.isEmpty()) root.push_back(words(builtins, QStringLiteral("Name.Builtin")));
    if (!shell)
        root.push_back(rule(QStringLiteral("[A-Za-z_]\\w*(?=\\s*\\()"), QStringLiteral("Name.Function")));
    // Shell names may hold dots and hyphens, so apt-get is one token; the other form allows one
    // "?" or "!" at the end, for Ruby names such as empty?.
    root.push_back(rule(shell ? QStringLiteral("[A-Za-z_][\\w.-]*")
                              : QStringLiteral("[A-Za-z_\\x{80}-\\x{10FFFF}]\\w*[?!]?"),
                        QStringLiteral("Name")));
    root.push_back(rule(QStringLiteral("[-+*/%=<>!&|^~?:]+"), QStringLiteral("Operator")));
    root.push_back(rule(QStringLiteral("[()\\[\\]{};,.\\\\@$]"), QStringLiteral("Punctuation")));
    s[QStringLiteral("dq")] =
        string_rules(QStringLiteral("\""), QStringLiteral("Literal.String.Double"), shell);
    // Inserted at index 1, after the escape rule and before the body run, which would take the "$"
    // as plain text. In "$HOME" the variable gets its own type; in "\$HOME" the escape takes the
    // dollar and HOME is body.
    if (shell)
        s[QStringLiteral("dq")].insert(s[QStringLiteral("dq")].begin() + 1,
                                       rule(QStringLiteral("\\$(?:\\{[^}\\n]*\\}|[A-Za-z_]\\w*)"),
                                            QStringLiteral("Literal.String.Interpol")));
    s[QStringLiteral("sq")] = string_rules(QStringLiteral("'"), QStringLiteral("Literal.String.Single"));
    s[QStringLiteral("bq")] =
        string_rules(QStringLiteral("`"), QStringLiteral("Literal.String.Backtick"), true);
    return std::make_shared<RuleLexer>(name, std::move(s));
}

// Two states: root reads text, comments and entities, and a tag name pushes "tag", which reads
// attributes until the closing bracket pops back. Closing tags go the same way as opening ones.
// Text inside script and style elements is read by these same rules.
std::shared_ptr<const Lexer> markup(const QString& name, bool html) {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("[^<&]+"), QStringLiteral("Text")));
    // Comments, processing instructions and CDATA precede the general declaration rule, which
    // stops at the first ">" and would cut a comment holding "a > b" in two. Left unclosed, these
    // three run to the end of the text.
    root.push_back(rule(QStringLiteral("<!--[\\s\\S]*?(?:-->|$)"), QStringLiteral("Comment.Multiline")));
    root.push_back(rule(QStringLiteral("<\\?[\\s\\S]*?(?:\\?>|$)"), QStringLiteral("Comment.Preproc")));
    root.push_back(
        rule(QStringLiteral("<!\\[CDATA\\[[\\s\\S]*?(?:\\]\\]>|$)"), QStringLiteral("Literal.String")));
    root.push_back(rule(QStringLiteral("<![^>]*>?"), QStringLiteral("Comment.Preproc")));
    root.push_back(rule(QStringLiteral("</?[\\w:.-]+"), QStringLiteral("Name.Tag"), QStringLiteral("tag")));
    root.push_back(rule(QStringLiteral("&[#\\w]+;?"), QStringLiteral("Name.Entity")));
    root.push_back(rule(QStringLiteral("[<&]"), QStringLiteral("Text")));
    auto& tag = s[QStringLiteral("tag")];
    tag.push_back(rule(QStringLiteral("\\s+"), WS));
    tag.push_back(rule(QStringLiteral("/?>"), QStringLiteral("Name.Tag"), QStringLiteral("#pop")));
    tag.push_back(rule(QStringLiteral("[\\w:.@#-]+"), QStringLiteral("Name.Attribute")));
    tag.push_back(rule(QStringLiteral("="), QStringLiteral("Operator")));
    tag.push_back(rule(QStringLiteral("\"[^\"]*\"?|'[^']*'?"), QStringLiteral("Literal.String")));
    tag.push_back(rule(QStringLiteral("[^\\s>]"), QStringLiteral("Text")));
    Q_UNUSED(html);
    return std::make_shared<RuleLexer>(name, std::move(s));
}

// Serves CSS and its SCSS, Sass and Less relatives, hence the rules for line comments and $
// variables. Selectors and declarations share one state, so a word is told by its neighbours and
// the rule order.
std::shared_ptr<const Lexer> make_css() {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("\\s+"), WS));
    root.push_back(
        rule(QStringLiteral("/\\*"), QStringLiteral("Comment.Multiline"), QStringLiteral("comment")));
    root.push_back(rule(QStringLiteral("//[^\\n]*"), QStringLiteral("Comment.Single")));
    root.push_back(rule(QStringLiteral("@[\\w-]+"), QStringLiteral("Keyword")));
    root.push_back(rule(QStringLiteral("\\$[\\w-]+"), QStringLiteral("Name.Variable")));
    root.push_back(rule(QStringLiteral("\"(?:\\\\.|[^\"\\\\\\n])*\"?|'(?:\\\\.|[^'\\\\\\n])*'?"),
                        QStringLiteral("Literal.String")));
    // The closing \b keeps a selector like #default from being read as a colour: #defa is followed
    // by more word characters, so it falls to the class rule, while #fff is taken here.
    root.push_back(rule(QStringLiteral("#[0-9a-fA-F]{3,8}\\b"), QStringLiteral("Literal.Number.Hex")));
    root.push_back(
        rule(QStringLiteral("-?(?:\\d+\\.?\\d*|\\.\\d+)(?:%|[a-zA-Z]+)?"), QStringLiteral("Literal.Number")));
    // A word before a colon is a property, as in "color: red". The inner (?!:) turns down a double
    // colon, so in "p::before" the p goes on to the tag rule.
    root.push_back(rule(QStringLiteral("[\\w-]+(?=\\s*:(?!:))"), QStringLiteral("Name.Attribute")));
    root.push_back(rule(QStringLiteral("[.#][\\w-]+"), QStringLiteral("Name.Class")));
    root.push_back(rule(QStringLiteral("::?[\\w-]+"), QStringLiteral("Name.Decorator")));
    root.push_back(rule(QStringLiteral("[\\w-]+"), QStringLiteral("Name.Tag")));
    root.push_back(rule(QStringLiteral("[{}();,:>+~*=\\[\\]&!%/.]"), QStringLiteral("Punctuation")));
    s[QStringLiteral("comment")] = comment_rules(false);
    return std::make_shared<RuleLexer>(QStringLiteral("CSS"), std::move(s));
}

// Keys are told from values by the colon that follows them, so in {"a": "b"} the first string is a
// tag and the second a string. The key rule must come first, as the value rule would match keys
// too.
std::shared_ptr<const Lexer> make_json() {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("\\s+"), WS));
    root.push_back(rule(QStringLiteral("\"(?:\\\\.|[^\"\\\\\\n])*\"(?=\\s*:)"), QStringLiteral("Name.Tag")));
    root.push_back(
        rule(QStringLiteral("\"(?:\\\\.|[^\"\\\\\\n])*\"?"), QStringLiteral("Literal.String.Double")));
    root.push_back(
        rule(QStringLiteral("-?\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?"), QStringLiteral("Literal.Number")));
    root.push_back(words(split("true false null"), QStringLiteral("Keyword.Constant")));
    root.push_back(rule(QStringLiteral("[{}\\[\\],:]"), QStringLiteral("Punctuation")));
    root.push_back(rule(QStringLiteral("//[^\\n]*"), QStringLiteral("Comment.Single")));
    return std::make_shared<RuleLexer>(QStringLiteral("JSON"), std::move(s));
}

std::shared_ptr<const Lexer> make_yaml() {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("\\s+"), WS));
    root.push_back(rule(QStringLiteral("#[^\\n]*"), QStringLiteral("Comment.Single")));
    root.push_back(rule(QStringLiteral("---|\\.\\.\\."), QStringLiteral("Punctuation")));
    // The colon must be followed by whitespace or the end of the text. So "my key: 1" has a key,
    // spaces included, while 12:30 has none and reads as two numbers around a colon.
    root.push_back(rule(QStringLiteral("[\\w./-][\\w ./-]*(?=\\s*:(?:\\s|$))"), QStringLiteral("Name.Tag")));
    root.push_back(
        rule(QStringLiteral("\"(?:\\\\.|[^\"\\\\\\n])*\"?|'[^'\\n]*'?"), QStringLiteral("Literal.String")));
    root.push_back(rule(QStringLiteral("[&*][\\w-]+"), QStringLiteral("Name.Label")));
    root.push_back(rule(QStringLiteral("-?\\d+(?:\\.\\d+)?\\b"), QStringLiteral("Literal.Number")));
    root.push_back(
        words(split("true false yes no null on off True False Null"), QStringLiteral("Keyword.Constant")));
    root.push_back(rule(QStringLiteral("[:\\-?|>{}\\[\\],!]"), QStringLiteral("Punctuation")));
    // Words joined by spaces or tabs on one line form a single string. "#" cannot be in it, so in
    // "hello world # note" it ends after world and the comment is read on its own.
    root.push_back(rule(QStringLiteral("[^\\s#:,\\[\\]{}]+(?:[ \\t]+[^\\s#:,\\[\\]{}]+)*"),
                        QStringLiteral("Literal.String")));
    return std::make_shared<RuleLexer>(QStringLiteral("YAML"), std::move(s));
}

std::shared_ptr<const Lexer> make_toml() {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("\\s+"), WS));
    root.push_back(rule(QStringLiteral("#[^\\n]*"), QStringLiteral("Comment.Single")));
    root.push_back(rule(QStringLiteral("\\[\\[?[^\\]\\n]*\\]\\]?"), QStringLiteral("Keyword.Namespace")));
    root.push_back(rule(QStringLiteral("\"\"\"[\\s\\S]*?(?:\"\"\"|$)|'''[\\s\\S]*?(?:'''|$)"),
                        QStringLiteral("Literal.String.Doc")));
    root.push_back(
        rule(QStringLiteral("\"(?:\\\\.|[^\"\\\\\\n])*\"?|'[^'\\n]*'?"), QStringLiteral("Literal.String")));
    // Stands before the number rule, which would split a date into three numbers, the last two
    // with minus signs.
    root.push_back(rule(QStringLiteral("\\d{4}-\\d\\d-\\d\\d(?:[T ][\\d:.]+(?:Z|[+-]\\d\\d:\\d\\d)?)?"),
                        QStringLiteral("Literal.Date")));
    root.push_back(rule(
        QStringLiteral("[+-]?(?:0x[0-9a-fA-F_]+|\\d[\\d_]*(?:\\.[\\d_]+)?(?:[eE][+-]?\\d+)?|inf|nan)\\b"),
        QStringLiteral("Literal.Number")));
    root.push_back(words(split("true false"), QStringLiteral("Keyword.Constant")));
    // Needs the equals sign after it, so in "port = 80" port is an attribute; a bare word without
    // one reaches the last rule as a name.
    root.push_back(rule(QStringLiteral("[\\w.-]+(?=\\s*=)"), QStringLiteral("Name.Attribute")));
    root.push_back(rule(QStringLiteral("[=\\[\\]{},.]"), QStringLiteral("Punctuation")));
    root.push_back(rule(QStringLiteral("[\\w-]+"), QStringLiteral("Name")));
    return std::make_shared<RuleLexer>(QStringLiteral("TOML"), std::move(s));
}

std::shared_ptr<const Lexer> make_sql() {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("\\s+"), WS));
    root.push_back(rule(QStringLiteral("--[^\\n]*"), QStringLiteral("Comment.Single")));
    root.push_back(
        rule(QStringLiteral("/\\*"), QStringLiteral("Comment.Multiline"), QStringLiteral("comment")));
    // A doubled quote stands for one inside the string, so 'it''s' is a single token. A backslash
    // has no special meaning here, and the string may span lines.
    root.push_back(rule(QStringLiteral("'(?:''|[^'])*'?"), QStringLiteral("Literal.String.Single")));
    root.push_back(rule(QStringLiteral("\"(?:\"\"|[^\"])*\"?|`[^`]*`?"), QStringLiteral("Name.Quoted")));
    root.push_back(rule(QStringLiteral("\\d+(?:\\.\\d+)?"), QStringLiteral("Literal.Number")));
    // The word lists precede the call rule, so "values (" stays a keyword while "count(" is a
    // function.
    root.push_back(words(
        split("select from where insert into values update set delete create table drop alter add "
              "column index view primary key foreign references not null default unique and or in is "
              "like between join left right inner outer on as group by order having limit offset union "
              "all distinct case when then else end begin commit rollback transaction if exists returning "
              "with desc asc constraint check grant revoke trigger function procedure return returns"),
        QStringLiteral("Keyword"), true));
    root.push_back(
        words(split("int integer bigint smallint serial text varchar char boolean bool date timestamp "
                    "timestamptz numeric decimal real float double json jsonb uuid blob"),
              QStringLiteral("Keyword.Type"), true));
    root.push_back(words(split("true false"), QStringLiteral("Keyword.Constant"), true));
    root.push_back(rule(QStringLiteral("[A-Za-z_]\\w*(?=\\s*\\()"), QStringLiteral("Name.Function")));
    root.push_back(rule(QStringLiteral("[A-Za-z_]\\w*"), QStringLiteral("Name")));
    root.push_back(rule(QStringLiteral("[-+*/%=<>!|:]+"), QStringLiteral("Operator")));
    root.push_back(rule(QStringLiteral("[(),;.]"), QStringLiteral("Punctuation")));
    s[QStringLiteral("comment")] = comment_rules(false);
    return std::make_shared<RuleLexer>(QStringLiteral("SQL"), std::move(s));
}

// A flat state whose block rules hang on "^". MultilineOption makes that match at each line start;
// without it, headings, fences, lists and quotes would be seen at the start of the text alone.
std::shared_ptr<const Lexer> make_markdown() {
    States s;
    auto& root = s[QStringLiteral("root")];
    root.push_back(rule(QStringLiteral("^#{1,6}[^\\n]*"), QStringLiteral("Generic.Heading"), {},
                        QRegularExpression::MultilineOption));
    // The end of the text is written \z because in multiline mode "$" also matches at a line end,
    // and the lazy body would stop after its first line. An unclosed fence runs to the end.
    root.push_back(rule(QStringLiteral("^```[^\\n]*\\n[\\s\\S]*?(?:^```[^\\n]*$|\\z)"),
                        QStringLiteral("Literal.String.Backtick"), {}, QRegularExpression::MultilineOption));
    root.push_back(rule(QStringLiteral("^[ \\t]*(?:[-*+]|\\d+\\.)(?=[ \\t])"), QStringLiteral("Keyword"), {},
                        QRegularExpression::MultilineOption));
    root.push_back(rule(QStringLiteral("^>[^\\n]*"), QStringLiteral("Generic.Emph"), {},
                        QRegularExpression::MultilineOption));
    root.push_back(rule(QStringLiteral("`[^`\\n]+`"), QStringLiteral("Literal.String.Backtick")));
    root.push_back(
        rule(QStringLiteral("\\*\\*[^*\\n]+\\*\\*|__[^_\\n]+__"), QStringLiteral("Generic.Strong")));
    root.push_back(rule(QStringLiteral("\\*[^*\\n]+\\*|_[^_\\n]+_"), QStringLiteral("Generic.Emph")));
    root.push_back(rule(QStringLiteral("!?\\[[^\\]\\n]*\\]\\([^)\\n]*\\)"), QStringLiteral("Name.Tag")));
    // Text runs stop at characters that may open a construct, and a newline is taken alone, so the
    // block rules get their turn at the start of the next line. The final "." takes such a
    // character when no other rule claimed it.
    root.push_back(rule(QStringLiteral("[^\\n`*_\\[!#>-]+|\\n|."), QStringLiteral("Text")));
    return std::make_shared<RuleLexer>(QStringLiteral("Markdown"), std::move(s));
}

std::shared_ptr<const Lexer> make_plain() {
    States s;
    s[QStringLiteral("root")].push_back(rule(QStringLiteral("[\\s\\S]+"), QStringLiteral("Text")));
    return std::make_shared<RuleLexer>(QStringLiteral("Text"), std::move(s));
}

const char* const C_KEYWORDS =
    "auto break case const continue default do else enum extern for goto if inline register "
    "restrict return sizeof static struct switch typedef union volatile while";
const char* const CPP_KEYWORDS =
    "alignas alignof and asm catch class concept consteval constexpr constinit co_await "
    "co_return co_yield decltype delete explicit export friend mutable namespace new noexcept "
    "not operator or private protected public requires static_assert static_cast dynamic_cast "
    "reinterpret_cast const_cast template this throw try typeid typename using virtual override final";
const char* const C_TYPES =
    "bool char double float int long short signed unsigned void size_t ssize_t int8_t int16_t "
    "int32_t int64_t uint8_t uint16_t uint32_t uint64_t wchar_t char16_t char32_t";

// Holds the lexers for the life of the program. Those in all are found by name and, through
// by_ext, by extension; plain is kept out of both, so looking up "Text" by name gives nothing.
struct Registry {
    std::vector<std::shared_ptr<const Lexer>> all;
    std::map<QString, std::shared_ptr<const Lexer>> by_ext;
    std::shared_ptr<const Lexer> plain;

    // Extensions are written without a dot and in lower case, as lexer_for_filename() looks them
    // up. An extension given twice would go to the later language without notice.
    void add(std::shared_ptr<const Lexer> l, const char* exts) {
        all.push_back(l);
        for (const QString& e : split(exts))
            by_ext[e] = l;
    }

    Registry() {
        plain = make_plain();
        CFamily c{QStringLiteral("C"), split(C_KEYWORDS), split(C_TYPES), split("NULL true false"), {}};
        c.hash_preproc = true;
        c.single_quote_strings = false;
        c.decorators = false;
        add(c_family(c), "c h");
        // Copied after the flags are set, so C++ takes over preprocessor lines, character literals
        // and the lack of decorators. Keywords and types are added to C's, while constants are
        // replaced.
        CFamily cpp = c;
        cpp.name = QStringLiteral("C++");
        cpp.keywords += split(CPP_KEYWORDS);
        cpp.constants = split("nullptr true false NULL");
        cpp.types += split("auto string vector map");
        add(c_family(cpp), "cc cpp cxx hpp hh hxx ino");
        CFamily go{QStringLiteral("Go"),
                   split("break case chan const continue default defer else fallthrough for func go goto if "
                         "import interface "
                         "map package range return select struct switch type var"),
                   split("bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 "
                         "rune string uint "
                         "uint8 uint16 uint32 uint64 uintptr any"),
                   split("true false nil iota"),
                   split("append cap close copy delete len make new panic print println recover")};
        go.backtick_strings = true;
        go.single_quote_strings = false;
        go.decorators = false;
        add(c_family(go), "go");
        CFamily js{QStringLiteral("JavaScript"),
                   split("async await break case catch class const continue debugger default delete do else "
                         "export extends "
                         "finally for from function if import in instanceof let new of return static super "
                         "switch this throw "
                         "try typeof var void while with yield get set"),
                   {},
                   split("true false null undefined NaN Infinity"),
                   split("console window document globalThis require module")};
        js.backtick_strings = true;
        add(c_family(js), "js jsx mjs cjs");
        // Keeps JavaScript's backtick strings, constants and builtins.
        CFamily ts = js;
        ts.name = QStringLiteral("TypeScript");
        ts.keywords +=
            split("abstract as declare enum implements interface keyof namespace private protected public "
                  "readonly type satisfies infer is");
        ts.types = split("any boolean never number object string symbol unknown void bigint");
        add(c_family(ts), "ts tsx mts cts");
        CFamily java{QStringLiteral("Java"),
                     split("abstract assert break case catch class continue default do else enum extends "
                           "final finally for if "
                           "implements import instanceof interface native new package private protected "
                           "public return static "
                           "strictfp super switch synchronized this throw throws transient try volatile "
                           "while var record yield sealed permits"),
                     split("boolean byte char double float int long short void String"),
                     split("true false null"),
                     {}};
        add(c_family(java), "java");
        CFamily kotlin{
            QStringLiteral("Kotlin"),
            split(
                "as break class continue do else for fun if in interface is object package return super this "
                "throw try typealias typeof val var when while by catch constructor delegate dynamic field "
                "file "
                "finally get import init param property receiver set setparam where actual abstract "
                "annotation "
                "companion const crossinline data enum expect external final infix inline inner internal "
                "lateinit "
                "noinline open operator out override private protected public reified sealed suspend tailrec "
                "vararg"),
            split("Any Boolean Byte Char Double Float Int Long Nothing Short String Unit"),
            split("true false null"),
            {}};
        kotlin.nested_comments = true;
        kotlin.triple_strings = true;
        add(c_family(kotlin), "kt kts");
        // Keeps Kotlin's triple quotes, types and constants, but not its nested comments; the
        // keyword list is replaced as a whole.
        CFamily groovy = kotlin;
        groovy.name = QStringLiteral("Groovy");
        groovy.keywords = split(
            "abstract as assert break case catch class continue def default do else enum extends final "
            "finally for if implements import in instanceof interface new package private protected public "
            "return static super switch this throw throws trait try while apply plugins dependencies "
            "repositories android");
        groovy.nested_comments = false;
        add(c_family(groovy), "gradle groovy");
        CFamily rust{QStringLiteral("Rust"),
                     split("as async await break const continue crate dyn else enum extern fn for if impl in "
                           "let loop match mod "
                           "move mut pub ref return self Self static struct super trait type union unsafe "
                           "use where while macro_rules"),
                     split("bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize String "
                           "Vec Option Result Box"),
                     split("true false None Some Ok Err"),
                     {}};
        rust.nested_comments = true;
        // A lifetime such as 'a has no closing quote, so a quote must not open a string state.
        rust.single_quote_strings = false;
        rust.hash_preproc = false;
        add(c_family(rust), "rs");
        CFamily swift{
            QStringLiteral("Swift"),
            split("associatedtype class deinit enum extension fileprivate func import init inout internal "
                  "let open "
                  "operator private protocol public rethrows static struct subscript typealias var break "
                  "case continue "
                  "default defer do else fallthrough for guard if in repeat return switch where while as "
                  "catch is "
                  "super self Self throw throws try async await some any override mutating final lazy weak"),
            split("Int Double Float String Bool Character Array Dictionary Set Optional Void"),
            split("true false nil"),
            {}};
        swift.nested_comments = true;
        swift.triple_strings = true;
        swift.single_quote_strings = false;
        add(c_family(swift), "swift");
        CFamily dart{
            QStringLiteral("Dart"),
            split("abstract as assert async await break case catch class const continue covariant default "
                  "deferred do "
                  "dynamic else enum export extends extension external factory final finally for get hide if "
                  "implements "
                  "import in interface is late library mixin new on operator part required rethrow return "
                  "set show "
                  "static super switch sync this throw try typedef var while with yield sealed base when"),
            split("bool double int num String List Map Set Future Stream void Object Never"),
            split("true false null"),
            {}};
        dart.nested_comments = true;
        dart.triple_strings = true;
        add(c_family(dart), "dart");
        CFamily php{QStringLiteral("PHP"),
                    split("abstract and array as break callable case catch class clone const continue "
                          "declare default do echo "
                          "else elseif empty enddeclare endfor endforeach endif endswitch endwhile extends "
                          "final finally fn for "
                          "foreach function global goto if implements include include_once instanceof "
                          "insteadof interface isset "
                          "list match namespace new or print private protected public readonly require "
                          "require_once return static "
                          "switch throw trait try unset use var while xor yield"),
                    split("int float bool string void mixed never object iterable"),
                    split("true false null TRUE FALSE NULL"),
                    {}};
        php.dollar_names = true;
        // In PHP "@" before a call silences errors, so it is left to punctuation and the name
        // after it keeps its own type.
        php.decorators = false;
        auto php_lexer = c_family(php);
        add(php_lexer, "php phtml");
        add(hash_language(
                QStringLiteral("Python"),
                split("and as assert async await break class continue def del elif else except finally for "
                      "from "
                      "global if import in is lambda nonlocal not or pass raise return try while with yield "
                      "match case"),
                split("True False None"),
                split("print len range str int float list dict set tuple open super isinstance self cls"),
                false),
            "py pyw pyi");
        add(hash_language(
                QStringLiteral("Ruby"),
                split(
                    "alias and begin break case class def defined do else elsif end ensure for if in module "
                    "next not "
                    "or redo rescue retry return self super then undef unless until when while yield require "
                    "require_relative attr_accessor attr_reader private protected public"),
                split("true false nil"), split("puts print p raise lambda proc"), false),
            "rb rake gemspec");
        // The constant list is empty, so no rule is made for it; true and false are commands in a
        // shell and stand among the builtins.
        add(hash_language(
                QStringLiteral("Shell"),
                split("if then else elif fi case esac for select while until do done in function time coproc "
                      "return "
                      "exit break continue export local readonly declare typeset unset shift source alias"),
                {}, split("echo printf cd pwd read test eval exec set trap wait kill true false"), true),
            "sh bash zsh ksh");
        add(markup(QStringLiteral("HTML"), true), "html htm vue svelte");
        add(markup(QStringLiteral("XML"), false), "xml svg plist xsd xsl");
        add(make_css(), "css scss sass less");
        add(make_json(), "json jsonc");
        add(make_yaml(), "yml yaml");
        add(make_toml(), "toml");
        add(make_sql(), "sql");
        add(make_markdown(), "md markdown");
    }
};

// Built on the first call; C++ makes other threads calling at that moment wait for it. Nothing
// changes it afterwards, so lookups take no lock.
const Registry& registry() {
    static const Registry r;
    return r;
}

} // namespace

// Gives a lexer in every case, where the lookups below return null for an unknown name, extension
// or text.
std::shared_ptr<const Lexer> plain_lexer() {
    return registry().plain;
}

// Compares the whole name in any letter case. The calls below depend on the names given in the
// Registry: renaming a language there without changing them would make them return null.
std::shared_ptr<const Lexer> lexer_by_name(const QString& name) {
    for (const auto& l : registry().all)
        if (l->name().compare(name, Qt::CaseInsensitive) == 0) return l;
    return nullptr;
}

// Goes by the last part of the path and its last extension: "src/Main.CPP" gives main.cpp, then
// cpp, then the C++ lexer. An empty path, an unlisted name without a dot or an unknown extension
// gives null.
std::shared_ptr<const Lexer> lexer_for_filename(const QString& path) {
    QString name = path;
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const QString lower = name.toLower();
    if (lower == QLatin1String("makefile") || lower == QLatin1String("dockerfile"))
        return lexer_by_name(QStringLiteral("Shell"));
    // Their "extension" would be the whole name after the dot, such as bashrc, which is not
    // registered.
    if (lower == QLatin1String(".bashrc") || lower == QLatin1String(".zshrc") ||
        lower == QLatin1String(".profile"))
        return lexer_by_name(QStringLiteral("Shell"));
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return nullptr;
    const auto it = registry().by_ext.find(lower.mid(dot + 1));
    return it == registry().by_ext.end() ? nullptr : it->second;
}

// Looks at the first 512 characters with outer whitespace removed. An interpreter line is tried
// first, then openings typical of PHP, XML, HTML and JSON; null means that none of them fit.
std::shared_ptr<const Lexer> guess_lexer(const QString& text) {
    const QString start = text.left(512).trimmed();
    if (start.startsWith(QLatin1String("#!"))) {
        // When there is no newline, indexOf() gives -1 and left(-1) returns the whole string.
        const QString line = start.left(start.indexOf(QLatin1Char('\n')));
        if (line.contains(QLatin1String("python"))) return lexer_by_name(QStringLiteral("Python"));
        if (line.contains(QLatin1String("ruby"))) return lexer_by_name(QStringLiteral("Ruby"));
        if (line.contains(QLatin1String("node"))) return lexer_by_name(QStringLiteral("JavaScript"));
        if (line.contains(QLatin1String("php"))) return lexer_by_name(QStringLiteral("PHP"));
        // The word boundaries let sh, bash, zsh, ksh and dash through but not fish, where sh
        // stands inside a word. An interpreter not listed here ends in a null result, as the tests
        // below want another first character.
        if (line.contains(QRegularExpression(QStringLiteral("\\b(?:ba|z|k|da)?sh\\b"))))
            return lexer_by_name(QStringLiteral("Shell"));
    }
    if (start.startsWith(QLatin1String("<?php"))) return lexer_by_name(QStringLiteral("PHP"));
    if (start.startsWith(QLatin1String("<?xml"))) return lexer_by_name(QStringLiteral("XML"));
    if (start.startsWith(QLatin1String("<!DOCTYPE html"), Qt::CaseInsensitive) ||
        start.startsWith(QLatin1String("<html"), Qt::CaseInsensitive))
        return lexer_by_name(QStringLiteral("HTML"));
    // A bracket alone is not enough: "[1, 2]" goes on to something JSON allows, while a section
    // heading such as "[server]" does not. The cheap test of the first character spares other
    // texts the regular expression.
    if ((start.startsWith(QLatin1Char('{')) || start.startsWith(QLatin1Char('['))) &&
        QRegularExpression(QStringLiteral("^[\\[{]\\s*(?:\"|\\]|\\}|\\{|\\[|\\d|true|false|null)"))
            .match(start)
            .hasMatch())
        return lexer_by_name(QStringLiteral("JSON"));
    return nullptr;
}

// Names come in the order of registration, without the plain lexer.
QStringList lexer_names() {
    QStringList out;
    for (const auto& l : registry().all)
        out << l->name();
    return out;
}

} // namespace hd::syntax
