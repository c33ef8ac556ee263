// The Linux shell's window, web view, event loop and thread hand-over.
#include "gtk/gtk_shell.h"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "orv/shell/font_stacks.h"
#include "orv/shell/languages.h"

namespace orv::shell {

namespace {

bool is_main(std::string_view label) { return label == kMainWindowLabel; }

bool is_page_uri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  const std::string origin(kPageOrigin);
  return text == origin || text.starts_with(origin + "/") || text.starts_with(origin + "?") ||
         text.starts_with(origin + "#");
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Every navigation other than the embedded page's own, and every new window, is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_page_uri(uri)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// No context menu, except the editing one inside editable fields.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

// Refuses permission requests (location, notifications, media…); the page asks for none.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (event->type == GDK_BUTTON_PRESS)
    shell->last_press = {true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                         event->time};
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<GtkShell*>(data)->last_press.down = false;
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    shell->listeners.clear();  // a new document registers its own
    if (shell->callbacks().page_load) shell->callbacks().page_load(kMainWindowLabel, PageLoadEvent::Started);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    shell->reveal_view();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    shell->reveal_view();  // also after a first load that failed before committing
    if (shell->callbacks().page_load) shell->callbacks().page_load(kMainWindowLabel, PageLoadEvent::Finished);
  }
}

WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkShell*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, kProgramVersionMajor, kProgramVersionMinor, kProgramVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
}

void on_destroy(GtkWidget*, gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

GtkShell::GtkShell(const AppConfig& config, const ShellOptions& options, ShellCallbacks callbacks)
    : config_(config), options_(options), callbacks_(std::move(callbacks)) {
  // Looking the families up takes a few milliseconds; they overlap with
  // building the web view and the window.
  font_sheet_ = std::async(std::launch::async | std::launch::deferred,
                           [pages = config_.pages] { return installed_font_sheet(page_font_stacks(pages)); });
  context_ = webkit_web_context_new();
  if (!options_.languages.empty()) {
    std::vector<const char*> languages;
    for (const auto& l : options_.languages) languages.push_back(l.c_str());
    languages.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, languages.data());
  }
  if (options_.automation) {
    // Tests only: lets WebKitWebDriver drive this window.
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  register_schemes(context_);

  content_ = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view_);
  register_bridge();

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  // Files dropped onto the window do nothing: the view takes no drops.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  build_window();
}

GtkShell::~GtkShell() {
  if (window_) gtk_widget_destroy(window_);
  if (view_) g_object_unref(view_);
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
  if (css_) g_object_unref(css_);
}

void GtkShell::build_window() {
  const WindowConfig& w = config_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, w.title.c_str());
  gtk_window_set_default_size(win, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(win, w.decorations ? TRUE : FALSE);
  if (w.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  apply_background(w.background);
  add_resize_edges();
  // The window is shown when its page starts loading, the view only once the
  // document has arrived: a view that turns visible in the middle of its first
  // load makes WebKit wait (about half a second) for a frame the page cannot
  // paint yet. Until then the window's own background fills it, in the same colour.
  gtk_widget_set_no_show_all(GTK_WIDGET(view_), TRUE);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

void GtkShell::reveal_view() {
  if (gtk_widget_get_visible(GTK_WIDGET(view_))) return;
  gtk_widget_show(GTK_WIDGET(view_));
}

void GtkShell::apply_background(Rgba colour) {
  GdkRGBA rgba{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
  webkit_web_view_set_background_color(view_, &rgba);
  const std::string css = "window { background-color: rgba(" + std::to_string(colour.r) + "," +
                          std::to_string(colour.g) + "," + std::to_string(colour.b) + "," +
                          std::to_string(colour.a / 255.0) + "); }";
  gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
}

void GtkShell::add_font_sheet() {
  if (!font_sheet_.valid()) return;
  const std::string sheet = font_sheet_.get();
  if (sheet.empty()) return;
  // At the user's level and important: it wins over the page's own tokens,
  // and the page's policy does not apply to it.
  WebKitUserStyleSheet* style = webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content_, style);
  webkit_user_style_sheet_unref(style);
}

bool GtkShell::showing_embedded_page() const { return is_page_uri(webkit_web_view_get_uri(view_)); }

int GtkShell::run() {
  // The set-up hook runs once the loop is ready and the window exists; the
  // page starts loading right after it.
  post([this] {
    if (callbacks_.setup) callbacks_.setup();
    add_font_sheet();
    webkit_web_view_load_uri(view_, (std::string(kPageOrigin) + "/").c_str());
    auto prepare = [](gpointer shell) -> gboolean {
      static_cast<GtkShell*>(shell)->prepare_window();
      return G_SOURCE_REMOVE;
    };
    g_idle_add_full(G_PRIORITY_LOW, prepare, this, nullptr);
  });
  if (!quitting_) gtk_main();
  return exit_code_;
}

void GtkShell::prepare_window() {
  // The web process takes a while to start the page's load. Realizing the
  // window meanwhile (its X window, styles and icon) leaves only the mapping
  // for the moment the load starts, when the page's document waits on this
  // thread. The window stays unmapped, so nothing shows before that.
  if (window_ != nullptr && !shown_) gtk_widget_realize(window_);
}

void GtkShell::show_window(std::string_view label) {
  if (!is_main(label) || window_ == nullptr) return;
  if (!shown_) {
    shown_ = true;
    gtk_widget_show_all(window_);
  } else {
    gtk_widget_show(window_);
  }
}

void GtkShell::focus_window(std::string_view label) {
  if (!is_main(label) || window_ == nullptr) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  show_window(label);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkShell::set_background(std::string_view label, Rgba colour) {
  if (!is_main(label) || window_ == nullptr) return;
  apply_background(colour);
}

void GtkShell::post(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                             delete_posted);
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  post([this, event = std::string(event), payload = std::move(payload_json)] { deliver_event(event, {}, payload); });
}

void GtkShell::exit(int code) {
  post([this, code] {
    exit_code_ = code;
    quitting_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

namespace {

// "[mM][cC][pP][aA][cC][kK]": GTK 3 patterns are case-sensitive, names are not.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    const char lower = static_cast<char>(std::tolower(c));
    const char upper = static_cast<char>(std::toupper(c));
    if (lower == upper) pattern.push_back(static_cast<char>(c));
    else ((pattern += '[') += lower) += upper, pattern += ']';
  }
  return pattern;
}

struct PickWait {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::filesystem::path> result;
};

}  // namespace

std::optional<std::filesystem::path> GtkShell::pick_file(const PickFilter& filter) {
  // Waiting on the main thread would wait for itself.
  if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;
  auto wait = std::make_shared<PickWait>();
  post([this, filter, wait] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, GTK_WINDOW(window_),
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(file_filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), file_filter);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    auto* holder = new std::shared_ptr<PickWait>(wait);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto& w = *static_cast<std::shared_ptr<PickWait>*>(data);
          std::optional<std::filesystem::path> picked;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
              picked = std::filesystem::path(name);
              g_free(name);
            }
          }
          {
            std::lock_guard lock(w->mutex);
            w->result = std::move(picked);
            w->done = true;
          }
          w->done_cv.notify_all();
          g_object_unref(d);
        }),
        holder, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<PickWait>*>(data); },
        GConnectFlags{});
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  std::unique_lock lock(wait->mutex);
  wait->done_cv.wait(lock, [&] { return wait->done; });
  return wait->result;
}

std::unique_ptr<Shell> make_shell(const AppConfig& config, const ShellOptions& options, ShellCallbacks callbacks,
                                  std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  g_set_prgname(std::string(kExecutableName).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  return std::make_unique<GtkShell>(config, options, std::move(callbacks));
}

}  // namespace orv::shell
