#pragma once
// A three-way merge of a flow's layout entry: what the panel last saved (the base), what the panel
// holds now and what the layout file holds now. A field changed on one side only takes that
// side's value; a field both sides changed differently is a conflict, settled for the side that
// is preferred. Tasks are matched by id, links by their two ends.
#include "base/json_io.h"

#include <QStringList>

namespace hd {

struct FlowMerge {
    Json merged;         // the entry without "kind"
    QStringList clashes; // one line per field both sides changed ("prompt of Review")
};

// `preferred` and `other` are the two sides; on a clash `preferred` wins. Each entry is read
// through the flow's lenient reading first, so hand-written forms compare as what they mean.
FlowMerge merge_flows(const Json& base, const Json& preferred, const Json& other);

} // namespace hd
