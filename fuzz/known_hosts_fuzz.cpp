// The known_hosts reader: any bytes give entries, never a crash; each entry has hosts, a key type
// and a base64 key, each plain name matches itself, and an entry written back as one line reads
// back as itself.
#include "files/known_hosts.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const KnownHost& e : parse_known_hosts(text)) {
        fuzz::check(!e.hosts.isEmpty() && !e.key_type.isEmpty() && !e.key.isEmpty(), "an incomplete entry");
        // Any hashed name or pattern list, fuzzer-made, is matched without a fault or a hang.
        (void)names_host(e, QStringLiteral("[host.example]:2222"));
        for (const QString& host : e.hosts)
            if (!host.startsWith(QLatin1Char('!')) && !host.startsWith(QLatin1Char('|')))
                fuzz::check(names_host(KnownHost{{}, {host}, e.key_type, e.key}, host),
                            "a name that does not match itself");
        if (!e.marker.isEmpty() || e.key_type.contains(QLatin1Char('\n'))) continue;
        const QByteArray line =
            e.hosts.join(QLatin1Char(',')).toUtf8() + ' ' + e.key_type.toUtf8() + ' ' + e.key;
        // ",#x …" and ",@x …" name the hosts "#x" and "@x"; written without their comma the
        // lines read as a comment and a marker.
        if (line.startsWith('#') || line.startsWith('@')) continue;
        const std::vector<KnownHost> again = parse_known_hosts(line);
        fuzz::check(again.size() == 1 && again.front() == e, "an entry that does not read back");
    }
    return 0;
}
