#pragma once
// Shared by the control-port and shim tests: a control server on a free loopback port, and a
// port that nothing listens on.
#include "base/config.h"
#include "device/control_server.h"

#include <QTcpServer>

namespace hd::test {

// A loopback port free at the moment of asking.
inline quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Starts `server` on a free port written into the settings (another test process may take a
// port between the probe and the listen: then another one is tried).
inline quint16 start_on_free_port(ControlServer& server) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const quint16 port = free_port();
        save_setting(CONTROL_PORT, Json(int(port)));
        if (server.start()) return server.port();
    }
    return 0;
}

} // namespace hd::test
