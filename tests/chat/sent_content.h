#pragma once
// What the mock model server received as the user's message: its image blocks and its texts.
#include "tests/support/mock_model_server.h"

#include <QImage>
#include <QStringList>

namespace hd::test {

struct SentContent {
    QList<QImage> images;
    QStringList media_types;
    QStringList texts; // trimmed
};

// The content of the first user message of the first model call.
inline SentContent sent_content(const MockModelServer& server) {
    SentContent out;
    const auto calls = server.model_calls();
    if (calls.isEmpty()) return out;
    const Json& messages = calls.first()["body"]["messages"];
    if (!messages.is_array()) return out;
    for (const Json& message : messages) {
        if (message.value("role", "") != "user" || !message["content"].is_array()) continue;
        for (const Json& block : message["content"]) {
            const std::string type = block.value("type", "");
            if (type == "image") {
                const Json& source = block["source"];
                out.media_types << QString::fromStdString(source.value("media_type", ""));
                out.images << QImage::fromData(
                    QByteArray::fromBase64(QByteArray::fromStdString(source.value("data", ""))));
            } else if (type == "text") {
                // The CLI may end a text block with a line break of its own.
                out.texts << QString::fromStdString(block.value("text", "")).trimmed();
            }
        }
        break;
    }
    return out;
}

} // namespace hd::test
