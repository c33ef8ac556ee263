// Writes the dispatcher's command table as JSON, so that the page's tests can
// hold the page's own command table against it: every name, its arguments'
// keys and types, and whether it runs at once or as a task.
//   orvb-command-table-gen OUTPUT
// {"commands":[{"name":"detect","runs":"task","args":[{"key":"force","type":"flag","optional":false}]},…]}
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unistd.h>

#include "dispatch/command_table.h"

namespace {

using orv::app::ArgType;
using orv::app::Runs;

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::Text: return "text";
    case ArgType::Flag: return "flag";
    case ArgType::U32: return "u32";
    case ArgType::U16: return "u16";
    case ArgType::Json: return "json";
  }
  std::abort();  // a type added to the reader must be named here too
}

nlohmann::ordered_json table_json() {
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  for (const auto& spec : orv::app::command_table()) {
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    for (const auto& arg : spec.args)
      args.push_back({{"key", arg.key}, {"type", type_name(arg.type)}, {"optional", arg.optional}});
    commands.push_back(
        {{"name", spec.name}, {"runs", spec.runs == Runs::Immediate ? "immediate" : "task"}, {"args", std::move(args)}});
  }
  return {{"commands", std::move(commands)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvb-command-table-gen OUTPUT\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  // The page's tests may be reading the table while a build writes it anew:
  // a sibling is written first and renamed into place, so a reader never sees
  // half a file.
  std::filesystem::path tmp = out;
  tmp += ".tmp-" + std::to_string(::getpid());
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << table_json().dump(2) << '\n';
    if (!file) {
      std::cerr << "orvb-command-table-gen: cannot write " << tmp << "\n";
      return 1;
    }
  }
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::cerr << "orvb-command-table-gen: cannot write " << out << ": " << ec.message() << "\n";
    std::filesystem::remove(tmp, ec);
    return 1;
  }
  return 0;
}
