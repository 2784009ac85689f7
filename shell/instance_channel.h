#pragma once
// How a second start reaches the copy already running: a local socket in the runtime folder that
// only this user can open. The second start sends the folders it was given, the running copy
// opens them and raises its window, and the second start ends.
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace hd {

class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // RUNTIME_DIR/instance.sock.
    static QString socket_path();
    // Listens for later starts; only the copy that holds the instance lock calls it. False (with
    // `error()`) when the socket cannot be made.
    bool listen();
    QString error() const { return error_; }

    // From a second start: hands `folders` (absolute paths; may be empty) to the running copy.
    // True once that copy has taken them.
    static bool hand_over(const QStringList& folders, int timeout_ms = 3000);

  signals:
    // The folders a later start was given, already absolute; empty when it was started bare.
    void openRequested(const QStringList& folders);

  private:
    void on_connection();
    void on_readable(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    QString error_;
};

// The folders among a start's arguments, made absolute against the current folder.
QStringList absolute_folders(const QStringList& arguments);

} // namespace hd
