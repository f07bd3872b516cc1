// The bare program the shell's start-up and memory are measured against: a GTK window with a WebKitGTK
// web view, one custom scheme that echoes (registered and answered as the shell's "ipc" scheme is), one
// script message handler with a reply ("echo": the page's window.webkit.messageHandlers.echo.postMessage
// resolves with the posted value), one document-start script, and no shell logic at all.
// Usage: bench_bare_window <first page URL>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

// Answers `data` with the headers the shell's answers carry (so the engine does the same CORS work).
void finish(WebKitURISchemeRequest* request, GBytes* data, guint status = 200,
            const char* type = "application/octet-stream") {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Echoes the request body; a request to /bytes/N answers N zero bytes instead (after reading the body). A
// GET is answered as the shell answers one (405 and its text), so that plain GETs, the benchmarks' control,
// cost the engine the same in both programs.
void echo(WebKitURISchemeRequest* request, gpointer) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "GET") == 0) {
    static const char text[] = "only POST and OPTIONS are allowed";
    GBytes* data = g_bytes_new_static(text, sizeof text - 1);
    finish(request, data, 405, "text/plain");
    g_bytes_unref(data);
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  GByteArray* bytes = g_byte_array_new();
  if (body != nullptr) {
    guint8 chunk[16384];
    gsize read = 0;
    while (g_input_stream_read_all(body, chunk, sizeof chunk, &read, nullptr, nullptr) && read > 0) {
      g_byte_array_append(bytes, chunk, guint(read));
      if (read < sizeof chunk) break;
    }
    g_object_unref(body);
  }
  GBytes* data = g_byte_array_free_to_bytes(bytes);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && g_str_has_prefix(path, "/bytes/")) {
    g_bytes_unref(data);
    gsize size = gsize(g_ascii_strtoull(path + 7, nullptr, 10));
    data = g_bytes_new_take(g_malloc0(size), size);
  }
  finish(request, data);
  g_bytes_unref(data);
}

// The reply route's echo: the posted value is the reply.
gboolean echo_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gtk_init(&argc, &argv);
  std::string folder = std::string(g_get_user_data_dir()) + "/com.dovask.pellanova-bare";
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", folder.c_str(), nullptr);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
#pragma GCC diagnostic pop
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "ipc", echo, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new("window.__bare = true;", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo_reply), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Pellanova");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  g_object_unref(manager);
  return 0;
}
