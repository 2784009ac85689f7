#pragma once
// A caller of the program's control port that can tell what became of its request: the port
// answers nothing, but it hangs up in order on a request it heard and resets one it turned away.
#include <QByteArray>
#include <QtGlobal>

namespace hd::test {

enum class ControlReply { Unreachable, Taken, Refused, NoHangUp };

// Connects to 127.0.0.1:`port`, sends `request`, ends its writing and waits up to `wait_ms` for
// the hang-up.
ControlReply send_control_request(quint16 port, const QByteArray& request, int wait_ms = 5000);

const char* describe(ControlReply reply);

} // namespace hd::test
