// What the window lets the page do: where the page comes from, its content
// security policy, and which navigations it may make.
//
// The page is served from the custom scheme "corvane" under the host "app"
// (start page "corvane://app/"); the scheme is registered secure and
// CORS-enabled, so the origin behaves as an https one (local storage, module
// scripts with crossorigin, the clipboard).
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

inline constexpr std::string_view kPageScheme = "corvane";
inline constexpr std::string_view kPageStartURI = "corvane://app/";

// The content security policy of the main page, sent as a response header
// with index.html (by the window and by the page test bridge). No inline or
// foreign script; styles may be inline (React's style attributes); images may
// come from mail (data: and, once the user lets them through, http and https);
// the reader's sandboxed frames are documents given as text.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; font-src 'self' data:; media-src 'self' data: blob:; "
    "connect-src 'self'; frame-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

// The page file a request path names: "/" and "" are "/index.html", every
// other path is taken as it is (the embedded table has no "..").
std::string PageFilePath(std::string_view request_path);

enum class NavigationVerdict {
  kAllow,           // the page's own files, and its frames' inline documents
  kRefuse,          // anything else
  kOpenExternally,  // refused here and handed to the system browser or mail program
};

struct NavigationRequest {
  std::string_view uri;
  // A request for a new window (target="_blank", window.open).
  bool new_window = false;
  // The user clicked a link (not a script's or a redirect's navigation).
  bool link_clicked = false;
};

// The page stays inside its own origin: frames may load "corvane://app/..."
// and the inline documents about:blank and about:srcdoc (the reader's and
// the printer's frames), never in a new window. (The window's policy hook
// does not say which frame navigates; neither kind can leave the origin.) A
// clicked link or a new-window request for http, https or mailto goes to the
// desktop's handler; every other navigation is refused.
NavigationVerdict DecideNavigation(const NavigationRequest& request);

}  // namespace corvane::platform
