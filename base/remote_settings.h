#pragma once
// Remote's settings and the addresses that follow from the relay's one WebSocket address, and the
// two tokens the relay hands out: the relay token ("remote_token") and the sign-in token
// ("remote_session", also the agent catalog's credential). The tokens live in the system's
// credential store, never in settings.json: a value an older settings file still holds is read
// once, moved into the store and removed from the file. Without a Secret Service a token given
// in this run is kept in memory only, for this run.
#include <QString>

namespace hd::remote {

bool is_enabled();
void set_enabled(bool on);

// "remote_relay", or DEFAULT_RELAY when it is unset or empty.
QString relay_url();
// The address to save for what the user typed, or "" when it cannot be a relay address.
QString normalise_relay(const QString& text);
// Saves normalise_relay(text); false (nothing saved) when that gives none.
bool set_relay(const QString& text);

// The relay's web base: R without trailing "/", "wss://" → "https://", "ws://" → "http://".
QString relay_http();
// "https://" and R's host without a port and without a leading "webrtc.".
QString site_url();
QString client_url();
// Where sign-in opens: the site for a "webrtc." host, else the web base.
QString auth_http();

// The "sub" claim of a sign-in token's payload, as text; "" for anything unreadable.
QString email_from_token(const QString& token);
QString account_email();

// A token by its settings key, read anew at every call (credential store, then this run's memory,
// then an older settings file).
QString read_token(const char* key);
// Stores or (with "") clears a token; also removes what the settings file holds under the key.
// "" on success, else the sentence why the credential store could not keep it (the token then
// holds for this run only).
QString write_token(const char* key, const QString& value);

QString session_token();
bool is_signed_in();
// Stores the sign-in token and "remote_account"; "" or the credential store's sentence.
QString set_account(const QString& token, const QString& email);
void sign_out();

} // namespace hd::remote
