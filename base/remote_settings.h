#pragma once
// Remote's settings and the addresses that follow from the relay's one WebSocket address, and the
// two tokens the relay hands out: the relay token ("remote_token") and the sign-in token
// ("remote_session", also the agent catalog's credential). The tokens live in the system's
// credential store, never in settings.json: a value an older settings file still holds is read
// once, moved into the store and removed from the file. Without a Secret Service a token given
// in this run is kept in memory only, for this run.
//
// Written in two files: remote_settings.cpp (the settings and addresses) and
// remote_settings_tokens.cpp (the tokens).
#include <QString>
#include <functional>

class QObject;

namespace hd::remote {

bool is_enabled();
void set_enabled(bool on);

// "remote_relay", or DEFAULT_RELAY when it is unset or empty.
QString relay_url();
// The address to save for what the user typed, or "" when it cannot be a relay address.
QString normalise_relay(const QString& text);
// Saves normalise_relay(text); false (nothing saved) when that gives none. A relay on another host
// (or port) gets neither token of the old one: the machine is signed out and the relay token goes.
bool set_relay(const QString& text);
// Host and port of a relay address, lower case ("relay.example:443"): what its tokens are bound to.
QString relay_authority(const QString& relay);
// Whether an address names this computer (localhost, 127.0.0.0/8, ::1): the only hosts a plain
// ws:// relay may be on, since the relay carries the tokens and terminal text.
bool is_loopback_host(const QString& host);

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

// The two tokens (remote_settings_tokens.cpp). Each is bound to the relay host that issued it and
// to this configuration folder: its credential-store item is named after both, so a relay on
// another host starts signed out and gets neither, and two configurations of one user never share
// them. The credential store is asked once per run, on a thread of its own: the first need (or
// load_tokens_in_background) reads both items of the relay configured then, and moves a value an
// older version kept (an item named after the key alone, or settings.json) into them. A locked keyring may
// ask the user to unlock it; that one question is all this run ever causes, and it never holds up the UI
// thread. Once the store has failed in a run, tokens given later are kept in memory for that run only.
void load_tokens_in_background();
bool tokens_loaded();
// fn() on the UI thread once the tokens are loaded (later, also when they already are), while
// receiver lives.
void when_tokens_loaded(QObject* receiver, std::function<void()> fn);
// A token by its settings key. Off the UI thread it waits for the load; on the UI thread it never
// waits: before the load has ended it answers what an older settings file holds, else "".
QString read_token(const char* key);
// The same for the tokens the relay at `relay` issued ("" for any relay but the one loaded, unless
// given one in this run).
QString read_token(const char* key, const QString& relay);
// Stores or (with "") clears a token: at once for every reader of this run, then in the credential
// store in the background, in order. Also removes what the settings file holds under the key. A
// store that refuses it leaves the token for this run only and says so once in a notice.
void write_token(const char* key, const QString& value);
void write_token(const char* key, const QString& value, const QString& relay);
// The credential-store item that holds a token of the relay at `relay` for this configuration.
QString token_item(const char* key, const QString& relay);
// Tests: waits up to msecs for the writes handed to the store so far; forgets everything loaded,
// as at a new start of the program.
bool wait_for_token_writes(int msecs);
void forget_loaded_tokens();

// The tokens of the relay configured now.
QString session_token();
QString relay_token();
bool is_signed_in();
// Stores the sign-in token and "remote_account".
void set_account(const QString& token, const QString& email);
// Clears the sign-in token and "remote_account".
void sign_out();

} // namespace hd::remote
