#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include "remote/rtc/gst_ice.h"

#include <QStringList>
#include <QUrl>

namespace hd::remote::gst {

namespace {

// "stun:host:port" → "stun://host:port"; "turn:host:port?transport=udp" with its user and
// password → "turn://user:password@host:port?transport=udp".
QString gst_ice_uri(const QString& url, const QString& user, const QString& password) {
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0) return {};
    const QString scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    if (rest.isEmpty() || rest.contains(QLatin1Char('@')) || rest.contains(QLatin1Char(' '))) return {};
    if (scheme == QLatin1String("stun") || scheme == QLatin1String("stuns")) {
        const qsizetype query = rest.indexOf(QLatin1Char('?'));
        return scheme + QStringLiteral("://") + (query < 0 ? rest : rest.left(query));
    }
    if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
        if (user.isEmpty()) return {};
        return scheme + QStringLiteral("://") + QString::fromLatin1(QUrl::toPercentEncoding(user)) +
               QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(password)) + QLatin1Char('@') +
               rest;
    }
    return {};
}

QString json_text(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

void configure_ice(GstElement* rtc, const Json& servers) {
    GstWebRTCICE* ice = nullptr;
    g_object_get(rtc, "ice-agent", &ice, nullptr);
    if (ice) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            NiceAgent* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                // No port mapping requests to the router.
                g_object_set(agent, "upnp", FALSE, nullptr);
                const QStringList only = qEnvironmentVariable("HARROWDECK_ICE_ADDRESSES")
                                             .split(QLatin1Char(','), Qt::SkipEmptyParts);
                for (const QString& address : only) {
                    NiceAddress a;
                    nice_address_init(&a);
                    if (nice_address_set_from_string(&a, address.trimmed().toLatin1().constData()))
                        nice_agent_add_local_address(agent, &a);
                }
                g_object_unref(agent);
            }
        }
        gst_object_unref(ice);
    }
    bool stun_set = false;
    for (const Json& entry : servers) {
        if (!entry.is_object()) continue;
        const QString user = json_text(entry, "username"), password = json_text(entry, "credential");
        QStringList urls;
        if (const auto u = entry.find("urls"); u != entry.end()) {
            if (u->is_string()) urls << QString::fromStdString(u->get<std::string>());
            if (u->is_array())
                for (const Json& one : *u)
                    if (one.is_string()) urls << QString::fromStdString(one.get<std::string>());
        }
        for (const QString& url : urls) {
            const QString uri = gst_ice_uri(url, user, password);
            if (uri.isEmpty()) continue;
            if (uri.startsWith(QLatin1String("stun"))) {
                if (stun_set) continue; // webrtcbin takes one
                stun_set = true;
                g_object_set(rtc, "stun-server", uri.toUtf8().constData(), nullptr);
            } else {
                gboolean ok = FALSE;
                g_signal_emit_by_name(rtc, "add-turn-server", uri.toUtf8().constData(), &ok);
            }
        }
    }
}

} // namespace hd::remote::gst
