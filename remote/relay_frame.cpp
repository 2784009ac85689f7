#include "remote/relay_frame.h"

namespace hd::remote {

QByteArray encode_frame(const Json& frame) {
    // Text that is not UTF-8 (it never should be: everything put in passed through QString) is
    // replaced rather than allowed to throw.
    return QByteArray::fromStdString(frame.dump(-1, ' ', true, Json::error_handler_t::replace));
}

std::optional<Json> decode_frame(const QString& message) {
    const QByteArray bytes = message.toUtf8();
    std::optional<Json> parsed =
        try_parse_json(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

QString frame_text(const Json& frame, const char* key) {
    return json_string(frame, key);
}

Json frame_payload(const Json& frame) {
    const auto it = frame.find("d");
    if (it == frame.end() || it->is_null() || (it->is_object() && it->empty()) ||
        (it->is_string() && it->get_ref<const std::string&>().empty()))
        return Json::object();
    return *it;
}

Json addressed_to(const QString& client, const Json& frame) {
    Json out = Json::object();
    out["t"] = "to";
    out["client"] = client.toStdString();
    out["m"] = frame;
    return out;
}

} // namespace hd::remote
