#pragma once
// The display-free side of the element inspector: the view hierarchy and screenshot of a device
// read through adb, the tree of nodes parsed from the dump, the nodes under a screen point, the
// search of the project checkout for the places that name an element, and the Markdown block
// that carries an element into a chat message. No widgets, no shared state: safe on any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hd {

class AdbCancel;

struct Node {
    QString cls, res_id, text, desc, package;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool clickable = false;
    bool enabled = true;
    bool scrollable = false;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    long long area() const;
    QString short_class() const;
    QString id_name() const;
    bool contains(int x, int y) const;
    QString label() const;
};

using NodeChain = std::vector<const Node*>;

struct Hit {
    QString path;
    int line = 0;
    QString text;
    QString why;
    int rank = 0;
    bool operator==(const Hit&) const = default;
};

struct SearchTerm {
    QString term;
    QString kind; // "id", "desc" or "text"
    bool operator==(const SearchTerm&) const = default;
};

inline constexpr const char* INSPECTOR_DUMP_REMOTE = "/sdcard/window_dump.xml";
inline constexpr double INSPECTOR_ADB_TIMEOUT = 20;
// Seconds for `adb devices -l` (off the UI thread): a first listing starts adb's server, which on
// a busy machine takes well over ten seconds.
inline constexpr int INSPECTOR_LIST_TIMEOUT = 30;
inline constexpr int INSPECTOR_MAX_FILES = 6000;
inline constexpr qint64 INSPECTOR_MAX_FILE_BYTES = 524288;
inline constexpr int INSPECTOR_MAX_TERM_LEN = 48;

// Runs of white space made one blank, the ends trimmed, cut to n characters with "…".
QString shorten(const QString& text, int n);
// The text from the first "<hierarchy" to the end of the last "</hierarchy>"; "" without both.
QString trim_dump(const QString& text);

// With `cancel`, each gives up within a few milliseconds once it is cancelled.
std::optional<QString> dump_hierarchy(const QString& serial, const QString& adb,
                                      double timeout = INSPECTOR_ADB_TIMEOUT,
                                      const AdbCancel* cancel = nullptr);
std::optional<QByteArray> screencap(const QString& serial, const QString& adb,
                                    double timeout = INSPECTOR_ADB_TIMEOUT,
                                    const AdbCancel* cancel = nullptr);

// The synthetic root ("hierarchy") of the parsed tree; none for text that is not a readable
// hierarchy or holds no node.
std::shared_ptr<Node> parse_hierarchy(const QString& xml);
NodeChain chain_at(const Node* root, int x, int y);
int best_index(const NodeChain& chain);
std::vector<SearchTerm> search_terms(const Node& node);
std::vector<Hit> find_sources(const QString& root, const std::vector<SearchTerm>& terms, int limit = 8);
QString describe(const Node& node, const NodeChain& chain, const std::vector<Hit>& hits,
                 const QString& device = {});

} // namespace hd
