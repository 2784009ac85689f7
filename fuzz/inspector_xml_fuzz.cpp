// The element inspector's view hierarchy (uiautomator's XML dump) as the inspector reads it: the
// tree, the nodes under a point the input picks, the search terms and the Markdown block.
#include "device/inspector_core.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

int depth_of(const Node* node) {
    int depth = 0;
    for (const Node* n = node; n; n = n->parent)
        ++depth;
    return depth;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = fuzz::pieces(data, size);
    const QString xml = QString::fromUtf8(parts[0].data(), qsizetype(parts[0].size()));
    const std::shared_ptr<Node> root = parse_hierarchy(trim_dump(xml));
    if (!root) return 0;
    int x = 0, y = 0;
    if (parts.size() > 1 && parts[1].size() >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(parts[1].data());
        x = (b[0] << 8 | b[1]) - 1000;
        y = (b[2] << 8 | b[3]) - 1000;
    }
    const NodeChain chain = chain_at(root.get(), x, y);
    const int best = best_index(chain);
    if (chain.empty()) return 0;
    fuzz::check(best >= 0 && best < int(chain.size()), "the best node is not in the chain");
    const Node& node = *chain[size_t(best)];
    fuzz::check(depth_of(&node) <= 100000, "a node with a runaway parent chain");
    for (const SearchTerm& t : search_terms(node)) {
        // Ids are names from the code and searched whole; captions are cut to a short term.
        fuzz::check(!t.term.isEmpty() &&
                        (t.kind == QLatin1String("id") || t.term.size() <= INSPECTOR_MAX_TERM_LEN),
                    "a search term out of bounds");
    }
    (void)describe(node, chain, {}, QStringLiteral("Pixel"));
    return 0;
}
