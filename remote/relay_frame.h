#pragma once
// The relay's frames: one JSON object per WebSocket text message, written compactly (no blank
// after "," or ":") with every character outside ASCII as a \u escape. "t" names the type; a
// frame from a phone carries the sender's "client", stamped by the relay.
#include "base/json_io.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace hd::remote {

// The frame's wire text.
QByteArray encode_frame(const Json& frame);
// The object a message holds; nullopt for text that is not JSON or not an object.
std::optional<Json> decode_frame(const QString& message);

// A member as text ("" when missing or not a string).
QString frame_text(const Json& frame, const char* key);
// The frame's "d": a missing, null or empty "d" is an empty object.
Json frame_payload(const Json& frame);

// {"t": "to", "client": client, "m": frame}: the only form in which this machine sends a phone
// anything through the relay (a bare frame would reach every phone of the account).
Json addressed_to(const QString& client, const Json& frame);

} // namespace hd::remote
