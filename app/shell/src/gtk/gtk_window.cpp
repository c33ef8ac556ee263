// The undecorated window's resize edges and its icon.
//
// An undecorated GTK 3 window has no resize border of its own. The web view
// sits inside a thin frame of the window itself; pressing there starts the
// window manager's resize in the direction of that edge or corner.
#include "gtk/gtk_shell.h"
#include "gtk/window_icon.h"

namespace orv::shell {

namespace {

constexpr int kEdge = 4;     // width of the grab frame around the page
constexpr int kCorner = 16;  // corners are wider along each side

std::optional<GdkWindowEdge> edge_at(GtkWidget* window, double x, double y) {
  const int w = gtk_widget_get_allocated_width(window);
  const int h = gtk_widget_get_allocated_height(window);
  const bool left = x < kEdge, right = x >= w - kEdge, top = y < kEdge, bottom = y >= h - kEdge;
  const bool near_left = x < kCorner, near_right = x >= w - kCorner;
  const bool near_top = y < kCorner, near_bottom = y >= h - kCorner;
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

bool resizable_now(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk) return false;
  const auto state = gdk_window_get_state(gdk);
  return (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
}

gboolean on_frame_press(GtkWidget* window, GdkEventButton* event, gpointer) {
  // Only presses on the frame itself; the page's own arrive here with its coordinates.
  if (event->window != gtk_widget_get_window(window) || event->type != GDK_BUTTON_PRESS ||
      event->button != GDK_BUTTON_PRIMARY || !resizable_now(window))
    return FALSE;
  auto edge = edge_at(window, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(window), *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean on_frame_motion(GtkWidget* window, GdkEventMotion* event, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || event->window != gdk) return FALSE;
  auto edge = resizable_now(window) ? edge_at(window, event->x, event->y) : std::nullopt;
  GdkCursor* cursor = edge ? gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(*edge)) : nullptr;
  gdk_window_set_cursor(gdk, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

// No frame while maximized or full-screen: the page then fills the screen.
gboolean on_state(GtkWidget* window, GdkEventWindowState* event, gpointer) {
  const bool plain = (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
  gtk_container_set_border_width(GTK_CONTAINER(window), plain ? kEdge : 0);
  return FALSE;
}

// The icon at the usual sizes; a missing or broken icon leaves the window without one.
void set_icon(GtkWindow* window) {
  const auto png = window_icon_png();
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!icon) return;
  GList* list = nullptr;
  for (int size : {16, 24, 32, 48, 64}) {
    list = g_list_append(list, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
  }
  list = g_list_append(list, icon);
  gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

}  // namespace

void GtkShell::add_resize_edges() {
  GtkWidget* win = GTK_WIDGET(window());
  gtk_container_set_border_width(GTK_CONTAINER(win), kEdge);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view()));
  gtk_widget_add_events(win, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(win, "button-press-event", G_CALLBACK(on_frame_press), nullptr);
  g_signal_connect(win, "motion-notify-event", G_CALLBACK(on_frame_motion), nullptr);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_state), nullptr);
  set_icon(window());
}

}  // namespace orv::shell
