// The two custom schemes: the embedded page and the scoped local files.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gtk/gtk_shell.h"
#include "orv/shell/csp.h"
#include "orv/shell/file_scope.h"

namespace orv::shell {

namespace {

void refuse(WebKitURISchemeRequest* request, int code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The URL path of a page request ("/assets/x.js"), still encoded; none for another host.
std::optional<std::string_view> page_request_path(std::string_view uri) {
  const std::string_view origin = kPageOrigin;
  if (!uri.starts_with(origin)) return std::nullopt;
  uri.remove_prefix(origin.size());
  if (!uri.empty() && uri.front() != '/' && uri.front() != '?' && uri.front() != '#') return std::nullopt;
  return uri.substr(0, uri.find_first_of("?#"));
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const PageTable& table = shell->config().pages;
  auto path = page_request_path(webkit_uri_scheme_request_get_uri(request));
  if (!path) return refuse(request, G_IO_ERROR_NOT_FOUND, "not found");
  auto resolved = resolve_page_path(table, *path);
  const PageEntry* entry = resolved ? table.find(*resolved) : nullptr;
  auto plain = entry ? decompress_entry(*entry) : std::nullopt;
  if (!plain) return refuse(request, G_IO_ERROR_FAILED, "the page table is damaged");

  const gsize size = plain->size();
  auto* bytes = new std::string(std::move(*plain));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); },
                                            bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  const std::string mime(mime_type_for(*resolved));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // These headers replace the response's own, so the type goes in again.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (is_html(*resolved)) {
    // The document's bridge carries the settings as they are now, so the page
    // starts from them without asking; installed before the answer is sent.
    shell->install_page_scripts();
    // The policy goes with every document as a header; WebKit enforces it.
    const std::string csp = content_security_policy(table.script_hashes, table.inline_hashes_of(*resolved));
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* shell = static_cast<GtkShell*>(data);
  auto requested = file_url_path(webkit_uri_scheme_request_get_uri(request));
  auto real = requested ? scoped_file(*requested, shell->config().file_scope) : std::nullopt;
  if (!real) return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "outside the allowed folders");
  // Open what was checked, then check what was opened is still a regular file.
  const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return refuse(request, G_IO_ERROR_NOT_FOUND, "not found");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(st.st_size),
                                   std::string(mime_type_for(real->string())).c_str());
  g_object_unref(stream);
}

}  // namespace

void GtkShell::register_schemes(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page, this, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kFileScheme).c_str(), serve_file, this, nullptr);
  // Secure, so the page is a secure context and may load the icons; CORS-enabled,
  // so module scripts and import() of the language chunks load.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {kPageScheme, kFileScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
  }
}

}  // namespace orv::shell
