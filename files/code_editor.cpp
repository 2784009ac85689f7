/*
 * Tries the lexer sources in order and keeps the first non-null result.
 */
#include "files/code_editor.h"

namespace hd {

std::shared_ptr<const syntax::Lexer> lexer_for(const QString& path, const QString& text) {
    if (auto l = syntax::lexer_for_filename(path)) return l;
    if (auto l = syntax::guess_lexer(text)) return l;
    return syntax::plain_lexer();
}

} // namespace hd
