/*
 * Holds the fixed list of commands, the argument specs each reads and whether each answers
 * immediately or as a task, with small constexpr helpers so each row reads as key plus kind. The
 * table is a function-local static built once, so pointers to its rows and the string_view keys,
 * which point at literals, stay valid for the whole process.
 */
#include "dispatch/command_table.h"

namespace orv::app {

namespace {

constexpr ArgSpec text(std::string_view key) { return {key, ArgType::Text, false}; }
// Optional text: a missing or null key becomes monostate, and a NUL is still refused since free
// stays false.
constexpr ArgSpec opt_text(std::string_view key) { return {key, ArgType::Text, true}; }
// Text that never reaches the system as it is (see ArgSpec::free).
constexpr ArgSpec free_text(std::string_view key) { return {key, ArgType::Text, false, true}; }
constexpr ArgSpec flag(std::string_view key) { return {key, ArgType::Flag, false}; }
constexpr ArgSpec u32(std::string_view key) { return {key, ArgType::U32, false}; }
constexpr ArgSpec u16(std::string_view key) { return {key, ArgType::U16, false}; }
// The key must be present, but read_one accepts any value for it, null included.
constexpr ArgSpec any_json(std::string_view key) { return {key, ArgType::Json, false}; }

constexpr Runs now = Runs::Immediate;
constexpr Runs task = Runs::Task;

}  // namespace

const std::vector<CommandSpec>& command_table() {
  // Within a row the specs are read, and their failures reported, in the order written; the page
  // arguments are raised from 0 to 1 by the hub bodies.
  static const std::vector<CommandSpec> table{
      {"detect", {flag("force")}, task},
      {"open_game", {opt_text("channel")}, now},
      {"open_store", {opt_text("channel")}, now},
      {"open_updates", {}, now},
      {"versions_check", {flag("force")}, task},
      {"open_folder", {text("kind")}, now},
      {"list_packs", {}, task},
      {"uninstall_pack", {text("location"), text("folder")}, task},
      {"pick_package", {}, task},
      {"check_package", {text("path")}, task},
      {"install_package", {text("path"), text("source")}, task},
      {"hub_search", {free_text("q"), opt_text("sub"), opt_text("sort"), u32("page")}, task},
      {"hub_bedrock", {free_text("q"), text("kind"), opt_text("sort"), u32("page")}, task},
      {"hub_prepare", {text("id")}, task},
      {"open_orm", {text("url")}, now},
      {"worlds_list", {}, task},
      {"world_backup", {text("id")}, task},
      {"world_delete", {text("id")}, task},
      {"world_restore", {text("path")}, task},
      {"pick_world_file", {}, task},
      {"servers_list", {u32("page")}, task},
      {"server_ping", {text("host"), u16("port")}, task},
      {"server_join", {text("host"), u16("port")}, now},
      {"server_add", {free_text("name"), text("host"), u16("port")}, now},
      {"profiles_list", {}, task},
      {"profile_create", {free_text("name"), flag("copyPacks")}, task},
      {"profile_rename", {text("id"), free_text("name")}, task},
      {"profile_delete", {text("id")}, task},
      {"profile_switch", {text("id")}, task},
      {"doctor_run", {}, task},
      {"report_manual", {free_text("text")}, task},
      {"reports_pending", {}, now},
      {"report_send", {text("id")}, task},
      {"report_discard", {text("id")}, now},
      {"app_info", {}, now},
      {"get_settings", {}, now},
      {"set_settings", {any_json("patch")}, now},
      {"check_app_update", {}, task},
      {"install_app_update", {}, task},
      {"last_app_update", {}, now},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // An exact, case-sensitive scan of the 40 rows; a name listed twice would resolve to its first
  // row.
  for (const auto& spec : command_table())
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace orv::app
