#pragma once
// A child process whose standard output is a pipe read by a plain (non-Qt) thread: started with
// posix_spawn, ended from any thread by its id, reaped by that id only.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <sys/types.h>

namespace hd {

class PipeProcess {
  public:
    PipeProcess() = default;
    ~PipeProcess();
    PipeProcess(const PipeProcess&) = delete;
    PipeProcess& operator=(const PipeProcess&) = delete;

    // Starts argv[0] (an absolute path) with standard input and error on /dev/null; false with
    // the system's reason in `error`. Refuses once kill() has been called.
    bool start(const QList<QByteArray>& argv, QString* error);
    // The read end of the child's standard output (-1 when not started).
    int fd() const { return fd_; }
    // Ends the child (any thread); the reader then sees the end of its pipe.
    void kill();
    // Kills and reaps the child and closes the pipe (the reading thread).
    void finish();

  private:
    QMutex lock_;
    pid_t pid_ = 0;
    int fd_ = -1;
    bool killed_ = false;
};

} // namespace hd
