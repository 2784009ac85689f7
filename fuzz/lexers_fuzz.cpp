// The code editor's lexers on any text (a file opened from a project or a host): the first byte
// picks the language; the tokens cover the text exactly, in order, and every one has a type.
#include "files/lexer.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const QStringList names = syntax::lexer_names();
    const auto lexer = syntax::lexer_by_name(names[int(data[0]) % names.size()]);
    fuzz::check(bool(lexer), "a listed language without a lexer");
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    int at = 0;
    for (const syntax::Token& t : lexer->tokens(text)) {
        fuzz::check(t.offset == at, "tokens that skip or repeat text");
        fuzz::check(!t.text.isEmpty() && !t.type.isEmpty(), "an empty token");
        fuzz::check(QStringView(text).mid(at, t.text.size()) == t.text, "a token that is not the text");
        at += int(t.text.size());
    }
    fuzz::check(at == int(text.size()), "tokens that stop before the end");
    return 0;
}
