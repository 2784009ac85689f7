#pragma once
// What the web terminal's page sees as the web channel object "bridge": one signal for output,
// the rest called by the page and passed on to the terminal that owns it.
#include <QObject>
#include <QString>

namespace hd {

class WebTerminal;

class TerminalBridge : public QObject {
    Q_OBJECT
  public:
    explicit TerminalBridge(WebTerminal* owner);

  public slots:
    void sendInput(const QString& text);
    void setSize(int columns, int rows);
    void pageReady();
    void notifyFocus();
    void notifyBell();
    QString getKeybindings();
    // The page wrote this many bytes of output.
    void ack(int bytes);
    // The program's bracketed paste and alternate screen, as the page last saw them.
    void setModes(bool bracketed_paste, bool alt_screen);
    void copyText(const QString& text);
    QString clipboardText();
    void setSelection(const QString& text);
    // Where the page asks for output as bytes (output_scheme.h); "" when it has to take dataReady.
    // Asked once by each page, before pageReady.
    QString outputAddress();

  signals:
    // Output for a page that has no output address, as base64 of the bytes the shell wrote.
    void dataReady(const QString& base64);

  private:
    WebTerminal* owner_;
};

} // namespace hd
