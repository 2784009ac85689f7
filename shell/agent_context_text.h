#pragma once
// The owned texts inside a project: skill files ending in a fingerprint line, and the teach block
// inside CLAUDE.md / AGENTS.md. Each carries a digest of its own body, so an edited copy is
// recognised and left alone. Works on bytes so the user's text around a block stays byte for byte.
#include <QByteArray>
#include <optional>

namespace hd {

// First 16 lower-case hex digits of the SHA-256 of `text`.
QByteArray context_digest(const QByteArray& text);

inline constexpr const char* FINGERPRINT_MARKER = "<!-- written by harrowdeck; edit freely, edits are kept: ";
inline constexpr const char* BLOCK_START = "<!-- harrowdeck:start -->";
inline constexpr const char* BLOCK_END = "<!-- harrowdeck:end ";

// body + "\n" + fingerprint line (with its own newline).
QByteArray skill_file_text(const QByteArray& body);
// Whether a skill file is exactly as written: its recorded digest matches its body and nothing
// follows the fingerprint line.
bool is_untouched_skill(const QByteArray& text);

// The four paragraphs that point an agent at the live session file. `with_skill` adds the notes
// that refer to the workspace skill (Claude Code reads skills; Codex does not).
QByteArray teach_body(bool with_skill);
// Start marker, body, end marker carrying the body's digest (no final newline).
QByteArray teach_block(const QByteArray& body);

// The file's new text with `block` merged in, or nothing when the file is to be left alone
// (already current, hand-edited, or a block cut short).
std::optional<QByteArray> merge_teach_block(const QByteArray& old_text, const QByteArray& block);

} // namespace hd
