// The Linux shell: one GTK 3 window hosting a WebKitGTK 4.1 web view.
// Every GTK and WebKit call happens on the main thread; other threads hand
// work over with `post` (g_main_context_invoke).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <future>
#include <map>
#include <string>

#include "orv/shell/shell.h"

namespace orv::shell {

class GtkShell final : public Shell {
 public:
  GtkShell(const AppConfig& config, const ShellOptions& options, ShellCallbacks callbacks);
  ~GtkShell() override;

  int run() override;
  void show_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void set_background(std::string_view label, Rgba colour) override;
  void post(std::function<void()> task) override;
  void emit(std::string_view event, std::string payload_json) override;
  std::optional<std::filesystem::path> pick_file(const PickFilter& filter) override;
  void exit(int code) override;

  // The pieces in their own files.
  void register_schemes(WebKitWebContext* context);  // gtk_schemes.cpp
  void register_bridge();                  // gtk_bridge.cpp
  // (Re)installs the page's document-start scripts: the bridge, carrying the
  // stored settings as they are now. Called before each document is served.
  void install_page_scripts();             // gtk_bridge.cpp
  void add_resize_edges();                 // gtk_window.cpp
  void deliver_event(const std::string& event, const std::string& target, const std::string& payload_json);

  const AppConfig& config() const { return config_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  const ShellCallbacks& callbacks() const { return callbacks_; }
  // Whether the view shows the embedded page (the only caller the bridge serves).
  bool showing_embedded_page() const;
  // Shows the web view inside the window once its first document has arrived.
  void reveal_view();

  // The pressed mouse button the page's start_dragging moves the window with.
  struct Press {
    bool down = false;
    guint button = 0;
    gint root_x = 0, root_y = 0;
    guint32 time = 0;
  };
  Press last_press;
  // Page listeners: handler id → event name; emptied when a new page loads.
  std::map<std::uint64_t, std::string> listeners;

 private:
  void build_window();
  void apply_background(Rgba colour);
  // Adds the font style sheet once it is worked out (before the page loads).
  void add_font_sheet();
  // Makes the hidden window ready to be shown, while the web process starts.
  void prepare_window();

  AppConfig config_;
  ShellOptions options_;
  ShellCallbacks callbacks_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  // The page's font stacks without this machine's missing families, worked
  // out beside the window's construction (see installed_font_sheet).
  std::future<std::string> font_sheet_;
  bool shown_ = false;
  int exit_code_ = 0;
  bool quitting_ = false;
};

}  // namespace orv::shell
