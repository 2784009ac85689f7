#pragma once
// The loopback control port: a caller (the Chrome shim, an agent) sends one line
// "open <address>" and the window shows the address in a browser panel. Nothing is ever answered.
// Only callers of this user are heard, and only web addresses open.
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace hd {

class ControlServer : public QObject {
    Q_OBJECT
  public:
    // The longest request taken, and how long a caller may take to finish its line.
    static constexpr int MAX_REQUEST = 8192;
    static constexpr int REQUEST_MS = 2000;

    explicit ControlServer(QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on 127.0.0.1 at the "browser_control_port" setting. True when listening (also when
    // it already was), false when the port cannot be taken.
    bool start();
    void stop();
    bool is_listening() const;
    quint16 port() const;

    // The http or https address an "open " request names, or "" when the text asks for nothing
    // that may open.
    static QString requested_address(const QByteArray& request);

  signals:
    void openRequested(const QString& address);

  private:
    void accept_pending();
    void take(QTcpSocket* socket);

    QTcpServer* server_ = nullptr;
};

} // namespace hd
