/* The reference for the start-up benchmark: the least a WebKitGTK program
 * does to show a page — one window, one web view, one blank page from a
 * custom scheme. */
#include <webkit2/webkit2.h>

static const char kPage[] = "<!doctype html><html><body style=\"margin:0;background:#3a6ea5\"></body></html>";

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  GInputStream *stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "blank", serve, NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal webkit window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 740);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "blank://page/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
