#pragma once
// The little HTTP the sign-in's loopback servers speak: one request head per connection, one
// answer, then the connection is closed. An answer outlives the server that gave it: the socket
// leaves its parent and goes only once its bytes are out (or after a time limit), so a caller
// that deletes the server right after still gets the whole answer.
#include <QByteArray>
#include <QUrl>

class QTcpSocket;

namespace hd::remote {

struct RequestHead {
    enum class Status { Incomplete, TooLarge, Bad, Complete } status = Status::Incomplete;
    QByteArray method;
    QUrl target;
};

// Gathers what the socket has sent so far (kept on the socket between calls) and reads the
// request line once the head is complete.
RequestHead read_request_head(QTcpSocket* socket, int max_bytes);

// Writes the answer and closes the connection once it is sent. `location` adds a Location header.
void answer_request(QTcpSocket* socket, int status, const char* reason, const QByteArray& body,
                    const QByteArray& location = {});

// Whether the caller at the other end of this loopback connection is a process of this user. False
// when that cannot be told.
bool caller_is_this_user(const QTcpSocket* socket);

} // namespace hd::remote
