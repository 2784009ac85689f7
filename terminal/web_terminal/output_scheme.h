#pragma once
// The way the shell's output reaches the terminal page as bytes: the page asks for
// "hd-output:<key>" and gets, as the body of the answer, what the shell wrote since its last
// request (an ArrayBuffer, no text encoding on the way). A request that finds nothing waits until
// output comes. The key is the terminal's own, random, and known only to its page; the scheme
// answers only in the terminal pages' profile.
#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

namespace hd {

inline constexpr const char* OUTPUT_SCHEME = "hd-output";

// Makes the scheme known to the web engine; it has to happen before the engine starts (the
// first profile or page), later calls change nothing. Whether the scheme is there.
bool register_output_scheme();

// Where one terminal's requests go, on the UI thread.
class OutputRequests {
  public:
    virtual ~OutputRequests() = default;
    // The page asks for output; the receiver answers the job now or later (or lets it fail).
    virtual void take_output_request(QWebEngineUrlRequestJob* job) = 0;
};

class OutputSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    // Installs the handler on the profile (once per profile), when the scheme is registered.
    static bool install(QWebEngineProfile* profile);

    // A new random key for `target`, and the address its page asks at ("" without the scheme).
    static QString add(OutputRequests* target, QString* address);
    static void remove(const QString& key);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
};

// Answers the job with these bytes as its body.
void reply_with_bytes(QWebEngineUrlRequestJob* job, QByteArray bytes);

} // namespace hd
