// Agent definition files (.claude/agents/*.md) as the library reads them: the frontmatter, the
// install marker and the prompt. An agent that may be written must read back as itself, and
// writing it again must give the same bytes.
#include "agents/agent.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = fuzz::pieces(data, size);
    const QString text = QString::fromUtf8(parts[0].data(), qsizetype(parts[0].size()));
    const agents::Outcome<agents::Agent> a =
        agents::parse(text, QStringLiteral("project"), QStringLiteral("x.md"));
    if (!a) {
        fuzz::check(!a.error.isEmpty(), "a refusal without a sentence");
        return 0;
    }
    (void)a->warnings();
    if (!a->unwritable_value().isEmpty()) return 0;
    const QString written = a->render();
    const agents::Outcome<agents::Agent> back = agents::parse(written, QStringLiteral("project"));
    fuzz::check(bool(back), "a written agent does not read back");
    fuzz::check(back->name == a->name && back->tools == a->tools && back->model == a->model &&
                    back->source == a->source && back->extra.size() == a->extra.size(),
                "a written agent reads back as another");
    // Block values lose blanks at their lines' ends once; from then on the bytes hold still.
    const QString again = back->render();
    const agents::Outcome<agents::Agent> third = agents::parse(again, QStringLiteral("project"));
    fuzz::check(bool(third) && third->render() == again, "writing an agent again gives other bytes");
    return 0;
}
