#pragma once
// What a text typed into a browser's address bar means: an address as typed, a local server,
// a web name, or a web search. Plain functions, no page needed.
#include <QString>

namespace hd::browser {

// The search service whose front page is the home page and whose "/search?q=" takes a query.
inline constexpr const char* SEARCH_SERVICE_SETTING = "browser_search_service";
inline constexpr const char* DEFAULT_SEARCH_SERVICE = "https://www.google.com";

// The setting's service without a trailing "/"; the default when the setting is empty or is not
// an http or https address.
QString search_service();
// The service's front page.
QString home_page(const QString& service);
// "<service>/search?q=<text as a form value>".
QString search_address(const QString& text, const QString& service);
// The address a typed text opens: the home page for empty text, text holding "://" unchanged,
// a "data:" address unchanged, a loopback host over http, a dotted name without blanks over https, anything
// else a search.
QString address_for(const QString& text, const QString& service);

} // namespace hd::browser
