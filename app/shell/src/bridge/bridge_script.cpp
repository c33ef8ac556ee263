// The page side of the bridge.
#include "orv/shell/bridge_script.h"

namespace orv::shell {

namespace {

// Kept small and free of page dependencies: the page reaches it only through
// its shell module. Replies arrive as one kind letter and the answer's text,
// so results stay JSON text and 64-bit numbers keep every digit.
// The script opens with `const settings = …;` (a string or undefined), see bridge_script().
constexpr std::string_view kScriptBody = R"JS(
  if (window.top !== window || location.protocol !== 'orvb:' || location.host !== 'app') return;
  if (Object.prototype.hasOwnProperty.call(window, '__ORVB__')) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvb;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  let nextId = 1;

  const invoke = (cmd, args) => {
    let message;
    try {
      message = { cmd: String(cmd), args: JSON.stringify(args === undefined || args === null ? {} : args) };
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then((reply) => {
      const text = String(reply);
      const body = text.slice(1);
      if (text[0] === 'o') return body;
      if (text[0] === 'e') throw JSON.parse(body);
      throw body;
    });
  };

  const listen = (event, handler) => {
    const id = nextId++;
    listeners.set(id, handler);
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      () => () => {
        if (!listeners.delete(id)) return;
        invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
      },
      (error) => {
        listeners.delete(id);
        throw error;
      });
  };

  const convertFileSrc = (path) => 'orvb-file://localhost/' + encodeURIComponent(String(path));

  const deliver = (ids, payload) => {
    for (const id of ids) {
      const fn = listeners.get(id);
      if (fn) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    }
  };

  const api = { invoke, listen, convertFileSrc };
  if (typeof settings === 'string') api.settings = settings;
  Object.defineProperty(window, '__ORVB_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__ORVB__', { value: Object.freeze(api), enumerable: true });
})();
)JS";

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string bridge_script(std::optional<std::string_view> settings_json) {
  std::string out = "(() => {\n  'use strict';\n  const settings = ";
  if (settings_json) append_json_string(out, *settings_json);
  else out += "undefined";
  out += ';';
  out += kScriptBody;
  return out;
}

std::string encode_reply(const Reply& reply) {
  const char letter = reply.kind == Reply::Kind::Ok ? 'o' : reply.kind == Reply::Kind::Error ? 'e' : 'p';
  return letter + reply.text;
}

std::string event_dispatch_script(std::string_view ids_json, std::string_view payload_json) {
  std::string out = "window.__ORVB_DELIVER__ && window.__ORVB_DELIVER__(";
  out += ids_json;
  out += ", ";
  // The payload goes over as a string literal, so U+2028/9 and the like stay text.
  append_json_string(out, payload_json);
  out += ");";
  return out;
}

}  // namespace orv::shell
