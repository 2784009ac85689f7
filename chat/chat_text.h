#pragma once
// Text helpers of the chat widgets that need no window: an assistant's Markdown as feed HTML,
// the strip chips' style, and what makes a drop or paste an attachment.
#include "base/palette.h"

#include <QString>
#include <QTextDocument>

class QMimeData;

namespace hd {

inline constexpr int INPUT_MIN_H = 34;         // smallest message-box height, px
inline constexpr int INPUT_MAX_H = 150;        // largest; beyond it the box scrolls
inline constexpr int IMAGE_W = 260;            // feed images are scaled down to this width
inline constexpr int CHIP_THUMB = 22;          // thumbnail edge of an image chip
inline constexpr const char* CARET = "\u25be"; // appended after a space to every chip caption

// The prefix of every image the chat itself registers in its feed document. Only such names
// are ever drawn: nothing an agent writes can make the feed read a file or fetch an address.
inline constexpr const char* CHAT_IMAGE_PREFIX = "chat-image-";
bool is_chat_image_key(const QString& name);

// A document that never loads anything: an image or style sheet its HTML or Markdown names is
// not read from disk when the text is parsed, laid out or exported.
class InertDocument : public QTextDocument {
  public:
    using QTextDocument::QTextDocument;

  protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// One assistant bubble's rich text. GitHub Markdown (tables, fenced code, lists, links) with raw
// HTML shown as text; links in the accent, tables with single BORDER lines, code shaded.
// Links keep only the web, mail and file schemes (the feed asks before opening a file); images
// are drawn only when they name one of the chat's own images, else their text stands in.
QString markdown_html(const QString& text, const QString& accent);
// The same in two steps, so a feed can convert each text once and colour it at every drawing:
// the conversion with stand-in colours, then the palette and accent of the moment put in.
QString markdown_template(const QString& text);
QString colour_markdown(QString html, const QString& accent);
// The same with a palette captured earlier, for use off the UI thread. The conversion itself
// (markdown_template) needs no window and runs on any thread.
QString colour_markdown(QString html, const QString& accent, const Colors& palette);

// The style of a flat chip in the chat's status strip whose caption is in `tint`.
QString chip_css(const QString& tint);

// True for mime data holding an image or at least one local-file address (a web link is text).
bool carries_files(const QMimeData* mime);

// The chip caption of a long name: first 14 characters, "…", last 10, beyond 26 characters.
QString short_chip_name(const QString& name);

} // namespace hd
