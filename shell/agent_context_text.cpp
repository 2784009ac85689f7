/*
 * Builds the texts that go into a project for agents, and tells later whether such a text still
 * stands as it was built. skill_file_text and teach_block close a body with a comment carrying its
 * context_digest; is_untouched_skill and merge_teach_block cut the body back out, hash it again
 * and compare. Nothing is remembered between calls, so the text itself is the only record. The
 * cutting must undo the newlines that the building added, or an unedited copy would count as
 * edited.
 */
#include "shell/agent_context_text.h"

#include "shell/build_features.h"

#include <QCryptographicHash>

namespace hd {
namespace {

// A fixed ASCII set, independent of the locale, so the bytes of a multi-byte UTF-8 character never
// count as blank.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

QByteArray strip_newlines(QByteArray s, bool leading, bool trailing) {
    if (trailing)
        while (!s.isEmpty() && s.back() == '\n')
            s.chop(1);
    if (leading) {
        qsizetype i = 0;
        while (i < s.size() && s[i] == '\n')
            ++i;
        s.remove(0, i);
    }
    return s;
}

// The text after `from` up to the first space (or to `limit`, whichever comes first).
QByteArray word_at(const QByteArray& text, qsizetype from, qsizetype limit) {
    qsizetype space = text.indexOf(' ', from);
    // With no space before the limit the word ends at the limit: in `12ab-->` with the limit at
    // the arrow it is `12ab`. This keeps the word from running into text behind the comment.
    if (space < 0 || space > limit) space = limit;
    return text.mid(from, space - from);
}

} // namespace

QByteArray context_digest(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray skill_file_text(const QByteArray& body) {
    return body + "\n" + FINGERPRINT_MARKER + context_digest(body) + " -->\n";
}

bool is_untouched_skill(const QByteArray& text) {
    const QByteArray marker(FINGERPRINT_MARKER);
    // The last marker counts, so a body that quotes the marker still splits at the fingerprint
    // line.
    const qsizetype at = text.lastIndexOf(marker);
    if (at < 0) return false;
    const qsizetype after = at + marker.size();
    const QByteArray recorded = word_at(text, after, text.size());
    // All newlines at the end go and one comes back, so a body must end in exactly one: `a\n` is
    // written as `a\n\n` plus the marker, is cut to `a`, and hashes as `a\n` again.
    const QByteArray body = strip_newlines(text.left(at), false, true) + "\n";
    // The tail is rebuilt and compared whole, because the digest covers only the body and would
    // miss text added after the line.
    return context_digest(body) == recorded && text.mid(at) == marker + recorded + " -->\n";
}

QByteArray teach_body(bool with_skill) {
    const QByteArray schema =
        with_skill ? "; the `harrowdeck` skill describes the schema" : " — read it directly for the schema";
    const QByteArray details = with_skill
                                   ? "The `harrowdeck` skill has details."
                                   : "Read `.harrowdeck/workspace.json` directly for details of the schema.";
    QByteArray p1 =
        "This project is open in **harrowdeck**, a desktop workspace that runs several projects' "
        "terminals in one window. Its per-project configuration — terminal groups, saved commands, "
        "panel layout — lives in `.harrowdeck/workspace.json`" +
        schema + ".";
    QByteArray p2 =
        "**Before concluding you have no server to work with**, read `.harrowdeck/session.json`. This window "
        "may "
        "have a machine open over SSH, and that is what the user means by *my backend*, *this server*, *the "
        "host*, "
        "*prod*, or *the box* — the host is there, not in this repo. Search the `windows` list for the group "
        "whose "
        "`terminals` holds `$HARROWDECK_TERMINAL` (yours) and use its `ssh` entry, e.g. "
        "`ssh root@example.com 'df -h'`, which connects with the user's own SSH config and agent. An empty "
        "`ssh` "
        "list genuinely means no server is open; say that rather than hunting for hostnames in the code. If "
        "no "
        "group holds your terminal, say so and ask — never borrow another window's group, which may be on a "
        "different machine. " +
        details;
    QByteArray p3 = "**Asked to save or add an SSH connection**, run "
                    "`harrowdeck ssh add --host HOST --user USER --key PATH --test` (`ssh list` / `ssh "
                    "remove` alongside it) — "
                    "that is what puts a host behind the panel's **+ SSH** button. Create it rather than "
                    "explaining how; the "
                    "app keeps connections in its own store, so editing `~/.ssh/config` does not add one, "
                    "and no flag takes a "
                    "password because `argv` is readable through `ps`.";
    QByteArray p4 =
        "**Before opening a URL in a browser** — a dev server, a preview, anything you would `open` — read "
        "that "
        "same group's `browsers` list. If it is not empty the user is watching a browser panel in the "
        "window, so "
        "send the URL there instead of launching an outside browser: start the server without letting the "
        "framework open one (Flutter: `-d web-server`), then `printf 'open <url>\\n' | nc 127.0.0.1 "
        "<browser_control>`, taking the port from your window's `browser_control`. An empty `browsers` list "
        "means "
        "the normal outside browser is right — don't add a panel uninvited.";
    // Paragraphs are parted by empty lines, with no newline at either end: merge_teach_block
    // strips both ends before it hashes.
    QByteArray body = p1;
    if (HAS_SSH_CONNECTIONS) body += "\n\n" + p2 + "\n\n" + p3;
    if (HAS_BROWSER_CONTROL) body += "\n\n" + p4;
    return body;
}

QByteArray teach_block(const QByteArray& body) {
    return QByteArray(BLOCK_START) + "\n" + body + "\n" + BLOCK_END + context_digest(body) + " -->";
}

std::optional<QByteArray> merge_teach_block(const QByteArray& old_text, const QByteArray& block) {
    const QByteArray start(BLOCK_START), end(BLOCK_END);
    const qsizetype s = old_text.indexOf(start);
    if (s < 0) {
        // Blanks at the end are dropped first, so exactly one empty line parts the user's text
        // from the block, whether the file ended in no newline or in five. A file of blanks alone
        // becomes just the block.
        qsizetype keep = old_text.size();
        while (keep > 0 && is_blank(old_text[keep - 1]))
            --keep;
        if (keep == 0) return block + "\n";
        return old_text.left(keep) + "\n\n" + block + "\n";
    }
    const qsizetype e = old_text.indexOf(end, s + start.size());
    if (e < 0) return std::nullopt;
    const qsizetype close = old_text.indexOf("-->", e + end.size());
    if (close < 0) return std::nullopt;
    // Three is the length of the arrow. The newline behind it stays with the user's text, which is
    // why teach_block adds none.
    const qsizetype block_end = close + 3;
    const QByteArray current = old_text.mid(s, block_end - s);
    if (current == block) return std::nullopt;
    // Takes off the newlines teach_block put around the body. Further empty lines at either end go
    // too, so adding some there does not count as an edit.
    const QByteArray body = strip_newlines(old_text.mid(s + start.size(), e - s - start.size()), true, true);
    const QByteArray recorded = word_at(old_text, e + end.size(), close);
    // The old body is held against the digest in its own end marker, not against the new block. An
    // unedited block with other wording therefore passes and is replaced, while a hand-edited one
    // stays.
    if (context_digest(body) != recorded) return std::nullopt;
    return old_text.left(s) + block + old_text.mid(block_end);
}

} // namespace hd
