// The page side of the bridge, injected at document start of the top frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orv/shell/shell.h"

namespace orv::shell {

// Name of the script message handler the injected script posts to.
inline constexpr std::string_view kMessageHandler = "orvb";

// Defines the frozen `window.__ORVB__` (invoke, listen, convertFileSrc, and
// `settings`, the text `settings_json`, when given) and the event entry point
// the shell calls. A reply is the text of one letter (the kind: "o" ok, "e"
// error record, "p" plain text) followed by the answer.
std::string bridge_script(std::optional<std::string_view> settings_json = std::nullopt);

// The reply text for the page: the kind letter and the answer's text.
std::string encode_reply(const Reply& reply);

// The script that hands `payload_json` to the page listeners `ids` (JSON array text).
std::string event_dispatch_script(std::string_view ids_json, std::string_view payload_json);

}  // namespace orv::shell
