// The ~/.ssh/config reader: any text gives aliases and an entry, never a crash or a hang (its
// Host patterns, fuzzer-made, are matched without a regular expression that could backtrack).
// Every Include names the text itself again, so a file that includes itself, many times over,
// must stop at the depth and read limits. The aliases are sorted, unique and free of wildcards,
// and each matches its own Host line.
#include "files/ssh_config.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

class SelfFiles : public SshConfigFiles {
  public:
    explicit SelfFiles(const QString& text) : text_(text) {}
    QStringList glob(const QString& pattern) const override { return {pattern}; }
    std::optional<QString> read(const QString&) const override { return text_; }

  private:
    QString text_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const SelfFiles files(text);
    SshConfigSource source;
    source.text = text;
    source.home = QStringLiteral("/home/fuzz");
    source.files = &files;
    const QStringList aliases = ssh_config_aliases(source);
    for (qsizetype i = 0; i < aliases.size(); ++i) {
        fuzz::check(!aliases[i].contains(QLatin1Char('*')) && !aliases[i].contains(QLatin1Char('?')),
                    "an alias with a wildcard");
        fuzz::check(i == 0 || aliases[i - 1] < aliases[i], "aliases not sorted or repeated");
        fuzz::check(ssh_pattern_matches(aliases[i], aliases[i]), "an alias that does not match itself");
    }
    for (qsizetype i = 0; i < aliases.size() && i < 8; ++i)
        (void)ssh_config_entry(source, aliases[i], QStringLiteral("fuzz"));
    source.system = true;
    (void)ssh_config_entry(source, QStringLiteral("some-host.example"), QStringLiteral("fuzz"));
    // The text's own words as patterns against each other: the matcher must stay quick.
    const QStringList words = text.left(4096).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < words.size() && i < 16; ++i)
        (void)ssh_pattern_matches(words[i], words[i + 1]);
    return 0;
}
