/*
 * Runs the application's single GTK window, whose web view shows a page built into the program.
 * Run builds the window, loads the page, calls the start-up hook and stays in the main loop until
 * the window is destroyed, then tears down in a fixed order. The page speaks to the program
 * through two script channels: calls that get a reply, worked off outside the GTK thread, and
 * one-way notes for readiness, moving and resizing. Answers, events and window commands come back
 * through the GTK thread, where the window and view are used. Other threads read the atomic flags
 * that the signal handlers keep up to date, or block on a promise that a dialog or script answers.
 */
#include "platform/window_shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib names a type with a macro that would rewrite ours.
#undef Status
#endif

#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>

#include "common/utf8.h"
#include "platform/bridge_script.h"
#include "platform/dark_preference.h"
#include "platform/embedded_files.h"
#include "platform/gtk_thread.h"
#include "platform/languages.h"
#include "platform/page_policy.h"
#include "services/sync/task_group.h"

namespace corvane::platform {

// Held by shared_ptr so that work posted to the GTK thread and running page calls can keep it
// alive on their own, even after the WindowShell that made it is gone. Fields fall into three
// groups: those touched on the GTK thread alone, atomics, and the dialog list under its mutex.
struct WindowShell::State : std::enable_shared_from_this<State> {
  explicit State(ShellOptions o) : options(std::move(o)) {}

  ShellOptions options;
  std::atomic<bool> ran{false};

  // GTK thread only.
  GtkWindow* window = nullptr;
  // Borrowed: the window, as its container, holds the view's reference. Run therefore only sets
  // this to nullptr at the end, while window and web_context are released with g_clear_object.
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  std::unique_ptr<DarkPreference> dark;
  std::vector<GtkFileChooserNative*> native_dialogs;  // shown, not yet answered
  // The latest button press over the view. Drag and resize notes reach us as script messages after
  // the press event has been handled, yet GTK needs the button, root coordinates and time of that
  // press to start the drag, so they are remembered here. Until the first press valid is false and
  // such notes do nothing.
  struct Press {
    bool valid = false;
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  } last_press;

  // Read anywhere.
  std::atomic<bool> maximised{false};
  std::atomic<bool> minimised{false};
  std::atomic<bool> visible{false};
  // True between the page's "ready" note and the next load, web process end or window destruction.
  // Emit and SyncFrame run no script while it is false.
  std::atomic<bool> page_ready{false};
  // Raised on the GTK thread alone, in HandleCall, and lowered by whichever thread finishes a
  // call.
  std::atomic<size_t> calls_in_flight{0};
  std::unique_ptr<services::TaskGroup> calls = std::make_unique<services::TaskGroup>();

  // Dialogs waiting for an answer; answered "cancelled" when the window
  // ends. Dialogs are refused while no window runs.
  std::mutex dialogs_mu;
  bool dialogs_live = false;
  // Promises whose callers are blocked in RunDialog. A promise leaves the list when its dialog
  // answers, or all at once through CloseDialogs.
  std::vector<std::shared_ptr<std::promise<Result<std::string>>>> open_dialogs;

  // Runs fn on the GTK thread with the window alive; nothing when there is
  // no window (yet or any more).
  void OnWindow(std::function<void(State&)> fn) {
    // The null test runs inside the posted work, not here, because window changes only on the GTK
    // thread: a test made by the calling thread could be out of date by the time fn runs.
    RunOnGtkThread([self = shared_from_this(), fn = std::move(fn)] {
      if (self->window != nullptr) fn(*self);
    });
  }

  Status Run();
  void Build();
  void Destroyed();
  void HandleCall(JSCValue* value, WebKitScriptMessageReply* reply);
  void HandleNote(const std::string& note);
  void SyncFrame();
  void CloseDialogs();
  Result<std::string> RunDialog(std::function<GtkFileChooserNative*(GtkWindow*)> make);
};

namespace {

// The JSON-free note the drag handler and the bridge's start send.
std::string JsValueText(JSCValue* value) {
  // Anything but a string gives "", which matches no note in HandleNote and goes to
  // ParseCallMessage as an empty message in HandleCall.
  if (value == nullptr || !jsc_value_is_string(value)) return "";
  char* text = jsc_value_to_string(value);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// Decodes each embedded PNG and offers the lot, so that GTK can choose the size that suits. An
// icon that does not decode is left out and the others are still used.
void SetIcons(GtkWindow* window) {
  GList* icons = nullptr;
  for (const EmbeddedFile& f : IconFiles()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(f.bytes.data()), f.bytes.size(),
                                      nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it returns, so the list needs a reference of its own before the
    // loader is released on the next line.
    if (pixbuf != nullptr) icons = g_list_append(icons, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  gtk_window_set_icon_list(window, icons);
  // GTK keeps its own references to the icons; the ones taken in the loop are given back here
  // together with the list.
  g_list_free_full(icons, g_object_unref);
}

// Serves the page's files from the program itself. index.html carries the
// content security policy; nothing is cached across runs of the program.
void ServePageFile(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing path is looked up as an empty one. PageFilePath decides which file a path stands
  // for, and the result is what the content type and the index.html test below go by, not the raw
  // request path.
  const std::string file_path = PageFilePath(path != nullptr ? path : "");
  const EmbeddedFile* file = FindFile(PageFiles(), file_path);
  if (file == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page file: %s", file_path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes live for the whole process: no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->bytes.data(), gssize(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(file->bytes.size()));
  // Under nosniff WebKit checks a stylesheet's type against the response's
  // headers: without a Content-Type header there the stylesheet is refused
  // and the page shows unstyled. The response's own MIME type is the bare one.
  const std::string type(ContentTypeFor(file_path));
  // Cuts the parameters off: "text/css; charset=utf-8" becomes "text/css". Without a semicolon
  // find gives npos and substr keeps the whole type. The full form goes into the header below.
  webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (file_path == "/index.html") {
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kPageContentSecurityPolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds what it still needs of the response and stream, so only this function's
  // references are dropped. The headers must not be released here, as the response took them over.
  g_object_unref(response);
  g_object_unref(stream);
}

// Turns WebKit's question into a NavigationRequest, lets DecideNavigation judge it and carries out
// the verdict. Returning TRUE tells WebKit the decision has been made here, so each verdict must
// end in either use or ignore.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto* state = static_cast<WindowShell::State*>(data);
  // This test has to come before the cast below: a response decision is of another class and
  // carries no navigation action.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default: show it
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  NavigationRequest req;
  req.uri = uri != nullptr ? uri : "";
  req.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  req.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  switch (DecideNavigation(req)) {
    case NavigationVerdict::kAllow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::kOpenExternally:
      if (state->options.open_external) {
        // The thread is detached and may outlive the window, so it gets copies of the opener and
        // the address and no pointer to state. The navigation itself is still ignored after the
        // switch: the page stays where it is.
        std::string url(req.uri);
        // Never on the GTK thread: the opener starts a program.
        std::thread([open = state->options.open_external, url] { open(url); }).detach();
      }
      break;
    case NavigationVerdict::kRefuse:
      // The address is cut to 200 bytes so that a very long one, such as a data: URI, does not
      // flood the log.
      std::cerr << "window: refused navigation to " << req.uri.substr(0, 200) << '\n';
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page's own menus replace the browser's; what is left for inputs and
// selected text is editing and copying. Navigation entries (back, reload,
// open in a new window, downloads) would lead out of the page.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto* state = static_cast<WindowShell::State*>(data);
  // The loop walks a copy of the list, because webkit_context_menu_remove changes the menu's own
  // list while we are still stepping through it.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        if (state->options.developer_tools) break;
        webkit_context_menu_remove(menu, item);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators are tidied below
        break;
      // The list above is an allow list: an action not named there, including one a newer WebKit
      // may add, is removed.
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // Drop leading, trailing and doubled separators.
  bool last_separator = true;
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (last_separator || l->next == nullptr)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    last_separator = separator;
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show nothing
}

}  // namespace

// Handles one page call on the GTK thread. A malformed message or a call over the limit is
// answered at once; otherwise the work goes to the task group and the reply is sent later from
// finish. Failures travel to the page as encoded replies too, so its side hears of them the same
// way as of results.
void WindowShell::State::HandleCall(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = [](WebKitScriptMessageReply* r, JSCContext* ctx, const std::string& text) {
    // The text is sanitised first because JavaScriptCore expects valid UTF-8, while a result from
    // the application may hold arbitrary bytes.
    JSCValue* v = jsc_value_new_string(ctx, utf8::Sanitize(text).c_str());
    webkit_script_message_reply_return_value(r, v);
    g_object_unref(v);
  };
  JSCContext* ctx = jsc_value_get_context(value);
  const std::string message = JsValueText(value);
  auto parsed = ParseCallMessage(message);
  if (!parsed) {
    answer(reply, ctx, EncodeCallReply(Result<std::string>(Fail(parsed.error()))));
    return;
  }
  // Test and increment are separate steps, which is enough because both happen on the GTK thread.
  // Other threads can only lower the count in between. With a limit of 2 and two calls running, a
  // third is refused, not queued.
  if (calls_in_flight.load() >= options.max_calls_in_flight) {
    answer(reply, ctx, EncodeCallReply(Result<std::string>(Fail("too many page calls in progress"))));
    return;
  }
  // Carries the reply and its context across threads as raw pointers, each with one reference
  // taken below. Nothing is released by the destructor: the work posted by finish drops both, so
  // finish has to be called exactly once for each Pending.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
  };
  auto pending = std::make_shared<Pending>(Pending{webkit_script_message_reply_ref(reply),
                                                   JSC_CONTEXT(g_object_ref(ctx))});
  // Own copies, since the worker runs after message and parsed have gone out of scope.
  std::string op(parsed->operation);
  std::string args(parsed->args_json);
  auto self = shared_from_this();
  calls_in_flight.fetch_add(1);
  auto finish = [self, pending, answer](std::string text) {
    // Back on the GTK thread: the reply object belongs to it.
    RunOnGtkThread([pending, answer, text = std::move(text)] {
      answer(pending->reply, pending->ctx, text);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->ctx);
    });
    // The count falls once the reply has been posted, not when the page has received it.
    self->calls_in_flight.fetch_sub(1);
  };
  bool started = calls->Spawn([self, op, args, finish](const Context&) {
    Result<std::string> result = self->options.dispatch ? self->options.dispatch(op, args)
                                                        : Result<std::string>(Fail("no application bound"));
    finish(EncodeCallReply(result));
  });
  // When the group takes no more work the lambda above never runs, so the reply has to be finished
  // here. The two paths exclude each other, which keeps finish at one call.
  if (!started) finish(EncodeCallReply(Result<std::string>(Fail("the window is closing"))));
}

// Acts on a one-way note from the page; a note it does not know is ignored. The move and resize
// notes hand the pointer over to the window manager by way of last_press.
void WindowShell::State::HandleNote(const std::string& note) {
  if (note == "ready") {
    page_ready = true;
    // A page that has just loaded has heard nothing of the window's state. Only the maximised case
    // is sent; otherwise the page keeps the state it starts with.
    if (maximised) SyncFrame();
  } else if (note.starts_with("resize:")) {
    static const std::pair<std::string_view, GdkWindowEdge> kEdges[] = {
        {"n", GDK_WINDOW_EDGE_NORTH},      {"s", GDK_WINDOW_EDGE_SOUTH},      {"e", GDK_WINDOW_EDGE_EAST},
        {"w", GDK_WINDOW_EDGE_WEST},       {"ne", GDK_WINDOW_EDGE_NORTH_EAST}, {"nw", GDK_WINDOW_EDGE_NORTH_WEST},
        {"se", GDK_WINDOW_EDGE_SOUTH_EAST}, {"sw", GDK_WINDOW_EDGE_SOUTH_WEST}};
    // Seven is the length of "resize:", so "resize:ne" leaves "ne", the north-east corner. An edge
    // missing from the table starts nothing, and neither does a maximised window.
    const std::string_view edge = std::string_view(note).substr(7);
    for (const auto& [name, gdk_edge] : kEdges) {
      if (name == edge && last_press.valid && window != nullptr && !maximised) {
        gtk_window_begin_resize_drag(window, gdk_edge, gint(last_press.button), last_press.x_root, last_press.y_root,
                                     last_press.time);
      }
    }
  } else if (note == "drag") {
    // The press that armed the drag is the one the window follows; the
    // window manager takes the pointer from here.
    if (last_press.valid && window != nullptr) {
      gtk_window_begin_move_drag(window, gint(last_press.button), last_press.x_root, last_press.y_root,
                                 last_press.time);
    }
  }
}

// Tells the page's resize bands whether the window can be resized now.
void WindowShell::State::SyncFrame() {
  if (view == nullptr || !page_ready || !options.window.frameless) return;
  // A maximised window gives "window.__corvaneFrame&&window.__corvaneFrame(false);". The guard in
  // front makes the script do nothing in a document that has no such function.
  const std::string script = std::string("window.__corvaneFrame&&window.__corvaneFrame(") +
                             (maximised ? "false" : "true") + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// Creates the window, web context, bridge and view and connects their signals, without loading or
// showing anything. Handlers get this as a plain pointer, which holds because Run does not return
// to its caller until the loop has ended.
void WindowShell::State::Build() {
  const WindowOptions& wo = options.window;
  window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Our own reference keeps the pointer valid after GTK destroys the widget. Run gives it back
  // once the loop has ended.
  g_object_ref_sink(window);
  gtk_window_set_title(window, wo.title.c_str());
  gtk_window_set_default_size(window, wo.width, wo.height);
  GdkGeometry hints{};
  hints.min_width = wo.min_width;
  hints.min_height = wo.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, !wo.frameless);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  SetIcons(window);
  // Colour channels go from 0 to 255 in the options to 0 to 1 in GDK: 51 becomes 0.2. The view
  // paints this colour behind the page, so it shows until the page has drawn.
  const GdkRGBA background{wo.background_red / 255.0, wo.background_green / 255.0, wo.background_blue / 255.0, 1.0};

  // The web view's data: the page's local storage survives restarts.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.web_data_dir.empty() ? nullptr : options.web_data_dir.c_str(),
      "base-cache-directory", options.web_cache_dir.empty() ? nullptr : options.web_cache_dir.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page, no back-forward history worth keeping: the lightest cache.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const auto languages = PreferredLanguages([](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v != nullptr ? v : "");
  });
  if (!languages.empty()) {
    // The array borrows the strings of languages and must end in a null pointer. Without any
    // preferred language WebKit's own default is left in place.
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context, list.data());
  }
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), ServePageFile, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // The page's scheme is not one WebKit knows. Registered this way, its pages count as a secure
  // context, which a number of web features require, and requests across origins to it go through
  // CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string_view> ops(options.operations.begin(), options.operations.end());
  const std::string script = BridgeScript(BridgeTransport::kWebKit, ops, options.window.frameless);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Both signals are connected before the handler names are registered below; a message sent as
  // soon as a name exists then finds its handler.
  g_signal_connect(content, "script-message-with-reply-received::corvaneCall",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     static_cast<State*>(data)->HandleCall(value, reply);
                     // TRUE says the reply is handled here, even if it has not been sent yet:
                     // HandleCall keeps a reference to it for later.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(content, "script-message-received::corvaneShell",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     static_cast<State*>(data)->HandleNote(
                         JsValueText(webkit_javascript_result_get_js_value(result)));
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvaneCall", nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "corvaneShell");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.developer_tools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      settings, options.gpu_rendering ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context and content manager can only be given at construction, hence g_object_new with
  // properties. The new view's reference is floating and is taken over by the window in
  // gtk_container_add.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                      content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  webkit_web_view_set_background_color(view, &background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), this);
  // New windows are refused by the policy above; this covers the rest.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // A new document is on its way: events wait for its bridge.
                     if (event == WEBKIT_LOAD_STARTED) static_cast<State*>(data)->page_ready = false;
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* self = static_cast<State*>(data);
                     self->page_ready = false;
                     std::cerr << "window: the page's web process ended (" << int(reason) << "); reloading\n";
                     // Reloading starts a new web process. page_ready stays false until the new
                     // document sends its own "ready" note.
                     webkit_web_view_reload(v);
                   }),
                   this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     auto* self = static_cast<State*>(data);
                     // A double click also delivers GDK_2BUTTON_PRESS events; those are skipped
                     // and the plain press before them stays recorded. Returning FALSE lets the
                     // view handle the click as usual.
                     if (e->type == GDK_BUTTON_PRESS) {
                       self->last_press.valid = true;
                       self->last_press.button = e->button;
                       self->last_press.x_root = int(e->x_root);
                       self->last_press.y_root = int(e->y_root);
                       self->last_press.time = e->time;
                     }
                     return FALSE;
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // Pinch zoom would scale the whole page: swallowed before the web view's
  // own handler (the class handler, which runs after this one) sees it.
  g_signal_connect(view, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer) -> gboolean {
                     return e->type == GDK_TOUCHPAD_PINCH;
                   }),
                   nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<State*>(data);
                     // A hook that returns true keeps the window open. With no hook, or with
                     // false, GTK goes on to destroy the window, which leads to Destroyed and ends
                     // the loop.
                     return self->options.before_close && self->options.before_close();
                   }),
                   this);
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
                     auto* self = static_cast<State*>(data);
                     const bool was_maximised = self->maximised;
                     self->maximised = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     self->minimised = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                     // This event also reports changes such as focus, so the page is told only
                     // when the maximised state really differs from before.
                     if (was_maximised != self->maximised) self->SyncFrame();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<State*>(data)->visible = true;
                   }),
                   this);
  g_signal_connect(window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<State*>(data)->visible = false;
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<State*>(data)->Destroyed();
                   }),
                   this);

  // Follows the desktop's light or dark preference where it publishes one.
  dark = std::make_unique<DarkPreference>();
}

void WindowShell::State::Destroyed() {
  // Dialogs still open go with the window (their callers are answered
  // "cancelled" when Run ends).
  for (GtkFileChooserNative* d : native_dialogs) {
    // Destroying a native dialog does not release our reference, unlike destroying a GtkWindow, so
    // the unref has to follow.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(d));
    g_object_unref(d);
  }
  native_dialogs.clear();
  page_ready = false;
  visible = false;
  if (loop != nullptr) g_main_loop_quit(loop);
}

// The whole life of the window, on the calling thread, which blocks here until the window is
// destroyed. The ran flag is set before anything is tried, so a shell whose display could not be
// opened cannot be run again either.
Status WindowShell::State::Run() {
  if (ran.exchange(true)) return Fail("window shell already ran");
  // The window's class (WM_CLASS) and the desktop entry's StartupWMClass.
  if (g_get_prgname() == nullptr) g_set_prgname("corvane");
  if (!gtk_init_check(nullptr, nullptr)) return Fail("cannot open the display (no X11 or Wayland display is set)");
  // This thread is the GTK thread from here on, the start-up hook included
  // (work posted to it from there runs inline).
  g_main_context_acquire(g_main_context_default());
  Build();
  gtk_widget_show(GTK_WIDGET(view));
  // Realised but not yet mapped: the window has its native resources while staying off the screen.
  // With start_hidden it remains so, and visible stays false until Show maps it.
  gtk_widget_realize(GTK_WIDGET(window));

  // The page first: its web process starts and loads the page while the
  // start-up hook opens the store. No page call can come in before the hook
  // has returned: calls arrive through this thread's loop, which runs after.
  webkit_web_view_load_uri(view, options.start_uri.empty() ? std::string(kPageStartURI).c_str()
                                                           : options.start_uri.c_str());
  {
    std::lock_guard lock(dialogs_mu);
    // Set before the hook runs, so that threads started by it can already ask for dialogs. The
    // hook itself cannot, since RunDialog refuses the GTK thread.
    dialogs_live = true;
  }
  auto shell = Context::WithCancel(Context::Background());
  if (options.startup) options.startup(shell.ctx);
  if (!options.window.start_hidden) gtk_window_present(window);

  loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  loop = nullptr;

  // The order matters from here on. Cancelling the context signals work begun by the start-up hook
  // to end, and answering the dialogs frees page calls blocked in RunDialog; otherwise such a call
  // would hold up the join below until its time limit.
  shell.cancel();
  CloseDialogs();
  if (options.shutdown) options.shutdown();
  // Waits no longer than call_stop_bound. Calls that outlast it are reported and Run carries on;
  // they hold their own reference to this state.
  if (!calls->StopAndJoin(options.call_stop_bound)) {
    std::cerr << "window: page calls still running at exit: " << calls->Running() << '\n';
  }
  dark.reset();
  // The window is destroyed by now (its destroy ended the loop).
  g_clear_object(&window);
  view = nullptr;
  g_clear_object(&web_context);
  g_main_context_release(g_main_context_default());
  return Ok();
}

// Clears dialogs_live and takes the list in one locked step, then answers outside the lock. An
// empty path is what callers receive as "cancelled", the same as when the user dismisses the
// dialog.
void WindowShell::State::CloseDialogs() {
  std::vector<std::shared_ptr<std::promise<Result<std::string>>>> open;
  {
    std::lock_guard lock(dialogs_mu);
    dialogs_live = false;
    open.swap(open_dialogs);
  }
  for (auto& p : open) p->set_value(std::string());
}

// Shows a dialog built by make on the GTK thread and blocks the calling thread until it is
// answered. The result is the chosen path, an empty string for cancelled, or an error when no
// dialog could be shown.
Result<std::string> WindowShell::State::RunDialog(std::function<GtkFileChooserNative*(GtkWindow*)> make) {
  // The wait at the end would block the very loop that has to deliver the dialog's response.
  if (OnGtkThread()) return Fail("a dialog cannot wait on the window's thread");
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  // More than one path can reach answer, and a promise may be set only once: a second set_value
  // would throw. The flag lets the first answer through and drops later ones from the same dialog.
  auto answered = std::make_shared<std::once_flag>();
  auto answer = [this, promise, answered](Result<std::string> r) {
    std::call_once(*answered, [&] {
      {
        std::lock_guard lock(dialogs_mu);
        std::erase(open_dialogs, promise);
      }
      promise->set_value(std::move(r));
    });
  };
  {
    std::lock_guard lock(dialogs_mu);
    // Test and insertion share one lock with CloseDialogs. A request is thus either refused here
    // or already in the list when CloseDialogs takes it; none can slip in between and wait for
    // ever.
    if (!dialogs_live) return Fail("no window is open");
    open_dialogs.push_back(promise);
  }
  auto future = promise->get_future();
  RunOnGtkThread([self = shared_from_this(), make = std::move(make), answer] {
    if (self->window == nullptr) {
      answer(Fail("no window is open"));
      return;
    }
    GtkFileChooserNative* dialog = make(self->window);
    self->native_dialogs.push_back(dialog);
    struct Answer {
      State* state;
      std::function<void(Result<std::string>)> fn;
    };
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
          std::string path;
          // Each response other than accept, closing the dialog included, leaves path empty. The
          // same holds for a choice without a local file name, for which GTK returns null.
          if (response == GTK_RESPONSE_ACCEPT) {
            char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
            if (name != nullptr) path = name;
            g_free(name);
          }
          auto* a = static_cast<Answer*>(p);
          a->fn(std::move(path));
          std::erase(a->state->native_dialogs, GTK_FILE_CHOOSER_NATIVE(d));
          // The unref comes last, because the dialog's signal connection owns the Answer used
          // above and frees it along with the dialog.
          g_object_unref(d);
        }),
        new Answer{self.get(), answer}, [](gpointer p, GClosure*) { delete static_cast<Answer*>(p); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  },
  // A dialog that could not be made answers at once, not when the window
  // closes.
  [answer](std::exception_ptr e) { answer(Fail("open the dialog: " + ExceptionText(e))); });
  // Closing the window answers with "cancelled" (CloseDialogs), so this
  // wait always ends.
  return future.get();
}

WindowShell::WindowShell(ShellOptions options) : state_(std::make_shared<State>(std::move(options))) {}

WindowShell::~WindowShell() = default;

Status WindowShell::Run() { return state_->Run(); }

// Maps the window if it was hidden and raises it. On a display other than X11 the time stays
// GDK_CURRENT_TIME.
void WindowShell::Show() {
  state_->OnWindow([](State& s) {
    gtk_widget_show(GTK_WIDGET(s.window));
    guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // With the X server's time, the window manager treats the raise as
    // the user's own request and gives the window the focus.
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(s.window));
    if (gw != nullptr && GDK_IS_X11_WINDOW(gw)) now = gdk_x11_get_server_time(gw);
#endif
    gtk_window_present_with_time(s.window, now);
  });
}

void WindowShell::Hide() {
  state_->OnWindow([](State& s) { gtk_widget_hide(GTK_WIDGET(s.window)); });
}

void WindowShell::Minimise() {
  state_->OnWindow([](State& s) { gtk_window_iconify(s.window); });
}

void WindowShell::Unminimise() {
  state_->OnWindow([](State& s) { gtk_window_deiconify(s.window); });
}

bool WindowShell::IsMinimised() const { return state_->minimised; }

// Returns the state asked for, not the state reached. The request is only posted here, and
// maximised changes when the window manager's window-state-event arrives, so IsMaximised may lag
// behind this result for a moment.
bool WindowShell::ToggleMaximise() {
  const bool want = !state_->maximised;
  state_->OnWindow([want](State& s) {
    if (want) {
      gtk_window_maximize(s.window);
    } else {
      gtk_window_unmaximize(s.window);
    }
  });
  return want;
}

bool WindowShell::IsMaximised() const { return state_->maximised; }

bool WindowShell::IsVisible() const { return state_->visible; }

void WindowShell::SetAlwaysOnTop(bool on) {
  state_->OnWindow([on](State& s) { gtk_window_set_keep_above(s.window, on); });
}

void WindowShell::Quit() {
  // What a close request does, run here rather than through a synthesised
  // delete event, which GTK drops while a modal dialog holds the grab.
  state_->OnWindow([](State& s) {
    // As with the delete-event handler, true from the hook means the window stays. Otherwise
    // destroying it ends the loop, and Run does the rest of the tear-down.
    if (s.options.before_close && s.options.before_close()) return;
    gtk_widget_destroy(GTK_WIDGET(s.window));
  });
}

// Sends an event to the page. An event raised while the page is not ready is dropped, not kept for
// later, so the page has to fetch its current state itself once it has loaded.
void WindowShell::Emit(std::string_view event, std::string payload_json) {
  if (!state_->page_ready) return;
  std::string script = EventScript(event, payload_json);
  state_->OnWindow([script = std::move(script)](State& s) {
    // Tested again on the GTK thread: a reload may have begun since the first test, which merely
    // spares building a script nobody would receive.
    if (!s.page_ready || s.view == nullptr) return;
    webkit_web_view_evaluate_javascript(s.view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

// Runs body as the body of an async function in the page and returns its result as JSON: "return 1
// + 1;" gives "2", and a body that returns nothing gives "null". With no window the posted work
// does nothing and the caller gets the time-out error.
Result<std::string> WindowShell::EvaluateScript(const std::string& body, std::chrono::milliseconds timeout) {
  if (OnGtkThread()) return Fail("evaluate script: not on the window's thread");
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  state_->OnWindow([body, promise](State& s) {
    // The promise is owned by the callback's data until WebKit answers.
    auto* held = new std::shared_ptr<std::promise<Result<std::string>>>(promise);
    webkit_web_view_call_async_javascript_function(
        s.view, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer p) {
          // Takes ownership back first, so that the early return on an error frees the copy as
          // well.
          std::unique_ptr<std::shared_ptr<std::promise<Result<std::string>>>> held(
              static_cast<std::shared_ptr<std::promise<Result<std::string>>>*>(p));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
          if (value == nullptr) {
            (*held)->set_value(Fail(std::string("evaluate script: ") + (error ? error->message : "failed")));
            g_clear_error(&error);
            return;
          }
          std::string json = "null";
          if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_json(value, 0);
            if (text != nullptr) json = text;
            g_free(text);
          }
          g_object_unref(value);
          (*held)->set_value(std::move(json));
        },
        held);
  });
  if (future.wait_for(timeout) != std::future_status::ready) return Fail("evaluate script: no answer from the page");
  return future.get();
}

// Returns the chosen path only and writes nothing itself. The request is copied into the lambda,
// which runs on the GTK thread. RunDialog's rules apply: not from the window's thread, and an
// empty string means cancelled.
Result<std::string> WindowShell::SaveFile(const SaveDialogRequest& request) {
  return state_->RunDialog([request](GtkWindow* parent) {
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    // GTK asks before an existing name is accepted, so a path returned here may name a file the
    // user has agreed to replace.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
    if (!request.suggested_name.empty()) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), request.suggested_name.c_str());
    }
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.display_name.c_str());
      gtk_file_filter_add_pattern(filter, f.pattern.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), filter);  // takes the filter
    }
    return d;
  });
}

// Works like SaveFile through RunDialog, but picks a folder; the user may also create one in the
// dialog.
Result<std::string> WindowShell::ChooseFolder(const std::string& title) {
  return state_->RunDialog([title](GtkWindow* parent) {
    GtkFileChooserNative* d = gtk_file_chooser_native_new(title.c_str(), parent,
                                                          GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(d), TRUE);
    return d;
  });
}

// Starts at 1 to skip the program's own name. Letter case does not matter: the arguments
// "corvane", "--Hidden" give true. An empty list gives false, and the flag must be the whole
// argument.
bool StartHidden(const std::vector<std::string>& args) {
  bool hidden = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string lower = ToLowerASCII(args[i]);
    if (lower == "--minimized" || lower == "--hidden") hidden = true;
  }
  return hidden;
}

}  // namespace corvane::platform
