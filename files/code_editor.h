#pragma once
// The workbench's code editor, in its parts: files behind a store (file_store.h), each open file
// a document (editor_document.h) shown in a tab (file_tab.h) of the pane (editor_pane.h), text
// in the code view (code_edit.h) with its colours (highlighter.h), images (image_view.h) and other
// files as a notice (binary_view.h). Here: which lexer a file gets.
#include "files/binary_view.h"
#include "files/code_edit.h"
#include "files/editor_pane.h"
#include "files/file_names.h"
#include "files/file_sniff.h"
#include "files/file_tab.h"
#include "files/highlighter.h"
#include "files/image_view.h"
#include "files/lexer.h"
#include "files/local_file_store.h"

#include <memory>

namespace hd {

inline constexpr const char* EDITOR_FONT = "DejaVu Sans Mono";

// The lexer the file's name names; else one guessed from its text; else plain text.
std::shared_ptr<const syntax::Lexer> lexer_for(const QString& path, const QString& text);

} // namespace hd
