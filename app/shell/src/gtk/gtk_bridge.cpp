// The bridge: page calls arrive through a script message handler with reply,
// are checked, and go to the dispatcher or to one of the nine shell operations.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <memory>

#include "gtk/gtk_shell.h"
#include "orv/shell/bridge_script.h"
#include "orv/shell/permissions.h"

namespace orv::shell {

namespace {

using nlohmann::json;

// One pending page promise. Answered at most once, always on the main thread;
// released there too, which makes WebKit reject a promise never answered.
struct PendingReply {
  GtkShell* shell;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Set by the first ReplyFn call. The exchange makes any later call, from any thread, return
  // without posting a second answer.
  std::atomic<bool> answered{false};
};

// The deleter of the shared_ptr built in make_reply. It runs when the last ReplyFn copy and the
// last posted answer task drop their reference, and defers the unrefs and the delete to the main
// thread.
void release_on_main(PendingReply* pending) {
  pending->shell->post([pending] {
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
  });
}

// Takes its own references to the reply and to the message's JS context, because both must outlive
// this signal handler when a command answers later from a worker.
ReplyFn make_reply(GtkShell* shell, WebKitScriptMessageReply* reply, JSCValue* message) {
  auto* raw = new PendingReply{shell, webkit_script_message_reply_ref(reply),
                               JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}};
  std::shared_ptr<PendingReply> pending(raw, release_on_main);
  // The posted task also holds pending, so the release is queued only after this task has run, and
  // the value is always returned before the reply is unreferenced.
  return [pending](Reply answer) {
    if (pending->answered.exchange(true)) return;
    pending->shell->post([pending, text = encode_reply(answer)] {
      JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    });
  };
}

// Gives the string value of a property, or empty when the property is missing or not a string; a
// missing "args" therefore reads as empty and becomes "{}" in on_message.
std::string property_text(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  if (value) g_object_unref(value);
  return text;
}

// Event names as the page uses them: letters, digits, "-", "/", ":", "_".
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

Reply ok(std::string text) { return {Reply::Kind::Ok, std::move(text)}; }
Reply plain(std::string text) { return {Reply::Kind::Plain, std::move(text)}; }

std::string string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only integers parsed as unsigned count: a negative or fractional id, or a numeric string such as
// "3", gives none.
std::optional<std::uint64_t> id_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// A missing payload becomes "null"; any value that is present, explicit null included, is
// serialized again from the parsed JSON.
std::string payload_arg(const json& args) {
  auto it = args.find("payload");
  return it == args.end() ? "null" : it->dump();
}

// Every failure here comes back as Plain, so the page's promise rejects with the text rather than
// with a parsed error record.
Reply run_shell_op(GtkShell& shell, ShellOp op, const json& args, std::string_view command) {
  GtkWindow* window = shell.window();
  switch (op) {
    case ShellOp::EventListen: {
      const std::string event = string_arg(args, "event");
      auto id = id_arg(args, "handler");
      if (!valid_event_name(event) || !id) return plain(std::string(command) + ": invalid event or handler");
      // Registering an id again replaces the event it listened to before.
      shell.listeners[*id] = event;
      return ok(std::to_string(*id));
    }
    case ShellOp::EventUnlisten: {
      auto id = id_arg(args, "eventId");
      if (!id) return plain(std::string(command) + ": invalid eventId");
      shell.listeners.erase(*id);
      return ok("null");
    }
    case ShellOp::EventEmit:
    case ShellOp::EventEmitTo: {
      const std::string event = string_arg(args, "event");
      if (!valid_event_name(event)) return plain(std::string(command) + ": invalid event name");
      // Plain emit passes an empty target, which deliver_event treats as the page; emit_to must
      // name a non-empty target.
      const std::string target = op == ShellOp::EventEmitTo ? string_arg(args, "target") : std::string();
      if (op == ShellOp::EventEmitTo && target.empty()) return plain(std::string(command) + ": invalid target");
      shell.deliver_event(event, target, payload_arg(args));
      return ok("null");
    }
    case ShellOp::WindowClose:
      gtk_window_close(window);
      return ok("null");
    case ShellOp::WindowIsMaximized:
      return ok(gtk_window_is_maximized(window) ? "true" : "false");
    case ShellOp::WindowMinimize:
      gtk_window_iconify(window);
      return ok("null");
    case ShellOp::WindowToggleMaximize:
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      return ok("null");
    case ShellOp::WindowStartDragging: {
      // Moves the window with the button the page saw pressed; released already: nothing.
      const auto& press = shell.last_press;
      if (press.down)
        gtk_window_begin_move_drag(window, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
      return ok("null");
    }
  }
  // Reached only for an op value outside the enumerators, since every case above returns.
  return plain(std::string(command) + " not allowed");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  ReplyFn answer = make_reply(shell, reply, message);
  // Each path below answers exactly once and returns TRUE; a command answer may arrive later
  // through the ReplyFn it was handed.
  if (!jsc_value_is_object(message)) {
    answer(plain("invalid call"));
    return TRUE;
  }
  const std::string command = property_text(message, "cmd");
  std::string args_text = property_text(message, "args");
  if (args_text.empty()) args_text = "{}";

  json args = json::parse(args_text, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    answer(plain(command + ": arguments must be an object"));
    return TRUE;
  }
  // Window operations name their window; the call must be about "main".
  std::string label(kMainWindowLabel);
  // A window operation that names another label, or a non-string label (read as empty), fails the
  // label check in check_call. Every other call is checked as coming from "main".
  if (command.starts_with("plugin:window|") && args.contains("label"))
    label = args["label"].is_string() ? args["label"].get<std::string>() : std::string();
  const CallDecision decision = check_call(command, {label, shell->showing_embedded_page()});
  switch (decision.kind) {
    case CallDecision::Kind::Rejected:
      answer(plain(decision.error));
      break;
    case CallDecision::Kind::ShellOperation:
      answer(run_shell_op(*shell, decision.op, args, command));
      break;
    case CallDecision::Kind::Command:
      // The dispatcher receives the original argument text, not a re-serialized form of the
      // object, and is responsible for answering from here on.
      if (shell->callbacks().invoke) shell->callbacks().invoke(command, args_text, std::move(answer));
      else answer(plain(command + ": no dispatcher"));
      break;
  }
  return TRUE;
}

}  // namespace

// Connects the detailed signal for the handler name, registers that handler, then installs the
// bridge script with the current settings.
void GtkShell::register_bridge() {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view());
  g_signal_connect(content, ("script-message-with-reply-received::" + std::string(kMessageHandler)).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kMessageHandler).c_str(),
                                                                          nullptr);
  install_page_scripts();
}

void GtkShell::install_page_scripts() {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view());
  std::optional<std::string> settings;
  // The settings are read at this moment, so the page sees newer settings only after this runs
  // again; without a page_settings callback, settings is undefined in the script.
  if (callbacks().page_settings) settings = callbacks().page_settings();
  WebKitUserScript* script = webkit_user_script_new(bridge_script(settings).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Replaces the previous document's script; the new one reaches the web
  // process before the document it is for.
  webkit_user_content_manager_remove_all_scripts(content);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void GtkShell::deliver_event(const std::string& event, const std::string& target, const std::string& payload_json) {
  // The page is the only target there is: the window and web view "main".
  if (!target.empty() && target != kMainWindowLabel) return;
  std::string ids;
  // Builds a JSON array of the ids listening to this event, for example "[1,3]" when ids 1 and 3
  // listen to it.
  for (const auto& [id, name] : listeners)
    if (name == event) (ids += ids.empty() ? "[" : ",") += std::to_string(id);
  // With no listener, no script is evaluated.
  if (ids.empty()) return;
  ids += "]";
  const std::string script = event_dispatch_script(ids, payload_json);
  // No completion callback is given, so an error in the script is not reported here; the script
  // itself checks that __ORVB_DELIVER__ exists.
  webkit_web_view_evaluate_javascript(view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orv::shell
