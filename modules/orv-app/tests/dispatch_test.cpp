// Every command through `dispatch` with bad and odd input: the exact answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "app_harness.h"
#include "dispatch/command_table.h"

using namespace std::string_literals;

namespace orv::app {
namespace {

using harness::call;

struct DispatchTest : ::testing::Test {
  orv::testing::TempDir home;
  harness::RecordingPlatform platform;
  harness::RecordingHost host;
  // The app is built over the fixture's own platform and host, so tests can read what it asked the
  // platform to do.
  std::shared_ptr<App> app = harness::make_app(home.path(), platform, host);
  // Waits for work started by a command to end before the app and its temporary home are torn
  // down.
  void TearDown() override { app->wait_idle(); }
};

// A well-formed value of each argument type.
nlohmann::json good_value(ArgType type) {
  // Returns one accepted value per argument type. The final nullptr is reached only for a value
  // outside the listed enumerators.
  switch (type) {
    case ArgType::Text: return "x";
    case ArgType::Flag: return false;
    case ArgType::U32: return 1;
    case ArgType::U16: return 19132;
    case ArgType::Json: return nlohmann::json::object();
  }
  return nullptr;
}

// Wrong values of each type, with what the refusal says after the key.
std::vector<std::pair<nlohmann::json, std::string>> bad_values(ArgType type) {
  // Each pair is a wrong value and the exact reason expected after the key. 4294967296 is 2^32,
  // one past the u32 maximum, and 65536 is one past the u16 maximum. Json arguments get no wrong
  // values, since any JSON is taken.
  switch (type) {
    case ArgType::Text:
      return {{nullptr, "invalid type: null, expected a string"},
              {7, "invalid type: integer `7`, expected a string"},
              {true, "invalid type: boolean `true`, expected a string"},
              {nlohmann::json::array(), "invalid type: sequence, expected a string"}};
    case ArgType::Flag:
      return {{nullptr, "invalid type: null, expected a boolean"},
              {"true", "invalid type: string \"true\", expected a boolean"},
              {1, "invalid type: integer `1`, expected a boolean"}};
    case ArgType::U32:
      return {{nullptr, "invalid type: null, expected u32"},
              {1.5, "invalid type: floating point `1.5`, expected u32"},
              {-1, "invalid value: integer `-1`, expected u32"},
              {"2", "invalid type: string \"2\", expected u32"},
              {4294967296ull, "invalid value: integer `4294967296`, expected u32"}};
    case ArgType::U16:
      return {{nullptr, "invalid type: null, expected u16"},
              {19132.0, "invalid type: floating point `19132.0`, expected u16"},
              {-1, "invalid value: integer `-1`, expected u16"},
              {"19132", "invalid type: string \"19132\", expected u16"},
              {65536, "invalid value: integer `65536`, expected u16"}};
    case ArgType::Json: return {};
  }
  return {};
}

// Builds the full refusal text. For example, refusal("detect", "force", "why") gives "invalid args
// `force` for command `detect`: why".
std::string refusal(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// find_command must return the very table entry for each name. If two entries shared a name, the
// later one would fail this check, so names are also proven unique.
TEST_F(DispatchTest, TheTableHoldsFortyExactNamesThirteenImmediate) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 40u);
  EXPECT_EQ(std::ranges::count(table, Runs::Immediate, &CommandSpec::runs), 13);
  for (const auto& spec : table) EXPECT_EQ(find_command(spec.name), &spec);
}

// Case changes, surrounding whitespace, an empty name and other spellings all get the Plain
// "command <name> not found", with the name echoed as given.
TEST_F(DispatchTest, NamesMatchExactly) {
  for (std::string name : {"Detect", "detect ", " detect", "DETECT", "", "app-info", "appInfo", "detect\n"})
    EXPECT_EQ(call(*app, name, R"({"force":false})"), plain_answer("command " + name + " not found")) << name;
}

TEST_F(DispatchTest, MissingAndIllTypedArgumentsAreRefusedBeforeTheBodyRuns) {
  for (const auto& spec : command_table()) {
    // The all-good object is built once per command; each check below changes a single key of a
    // copy.
    nlohmann::json good = nlohmann::json::object();
    for (const auto& arg : spec.args) good[std::string(arg.key)] = good_value(arg.type);
    for (const auto& arg : spec.args) {
      const std::string key(arg.key);
      // Only required, non-Json keys are dropped here. The one required Json key is covered by the
      // set_settings check after the loop.
      if (!arg.optional && arg.type != ArgType::Json) {
        nlohmann::json missing = good;
        missing.erase(key);
        EXPECT_EQ(call(*app, spec.name, missing.dump()),
                  plain_answer(refusal(spec.name, key,
                                       "command " + std::string(spec.name) + " missing required key " + key)))
            << spec.name << " without " << key;
      }
      for (const auto& [value, why] : bad_values(arg.type)) {
        if (arg.optional && value.is_null()) continue;  // null is "not given" for an optional one
        nlohmann::json bad = good;
        bad[key] = value;
        EXPECT_EQ(call(*app, spec.name, bad.dump()), plain_answer(refusal(spec.name, key, why)))
            << spec.name << " " << bad.dump();
      }
    }
  }
  // patch is Json-typed, so it is skipped by the loop, yet leaving it out is still refused.
  EXPECT_EQ(call(*app, "set_settings", "{}"),
            plain_answer(refusal("set_settings", "patch", "command set_settings missing required key patch")));
  // Every call above was refused before a body could ask the platform for anything.
  EXPECT_TRUE(platform.recorded().empty());
}

// A text that names a file, folder, id, address or fixed word would reach
// the system cut short at a NUL, so a NUL refuses the call before its body
// runs. Free texts are only ever encoded or cleaned and keep theirs.
TEST_F(DispatchTest, ANulIsRefusedInEveryTextButTheFreeOnes) {
  const std::string why = "invalid value: a string holding a NUL character, expected a string without one";
  std::set<std::string> free_texts;
  for (const auto& spec : command_table()) {
    nlohmann::json good = nlohmann::json::object();
    for (const auto& arg : spec.args) good[std::string(arg.key)] = good_value(arg.type);
    for (const auto& arg : spec.args) {
      if (arg.type != ArgType::Text) continue;
      const std::string key(arg.key);
      // Free texts are collected rather than tested. The set compared below pins exactly which six
      // keys may carry a NUL.
      if (arg.free) {
        free_texts.insert(std::string(spec.name) + "." + key);
        continue;
      }
      // Covers a NUL at the start, in the middle and at the end. The "s" literals are needed,
      // since a plain char literal would end at the NUL.
      for (const std::string& text : {"\0"s, "castle\0zz"s, "x\0"s}) {
        nlohmann::json bad = good;
        bad[key] = text;
        EXPECT_EQ(call(*app, spec.name, bad.dump()), plain_answer(refusal(spec.name, key, why)))
            << spec.name << " " << bad.dump();
      }
    }
  }
  EXPECT_EQ(free_texts, (std::set<std::string>{"hub_bedrock.q", "hub_search.q", "profile_create.name",
                                               "profile_rename.name", "report_manual.text", "server_add.name"}));
  EXPECT_TRUE(platform.recorded().empty());

  // A free text reaches its body with the NUL; the add-server link drops it.
  EXPECT_EQ(call(*app, "server_add", R"({"name":"Cozy\u0000Place","host":"play.example.net","port":19132})"),
            ok_answer("null"));
  // The NUL is gone from the name in the link, and the "|" and ":" joining name, host and port are
  // percent-encoded as %7C and %3A.
  EXPECT_EQ(platform.recorded(),
            std::vector<std::string>{"open minecraft://?addExternalServer=CozyPlace%7Cplay.example.net%3A19132"});
  // Parsing the arguments directly shows that a free text keeps its NUL byte intact.
  auto args = read_arguments("report_manual", find_command("report_manual")->args, R"({"text":"a\u0000b"})");
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->text("text"), "a\0b"s);
}

// Arguments are checked in table order, whatever order the payload uses. For server_add that is
// name, host, port, so the missing name is named before the null host or port 70000. For
// hub_search, sub is checked before page.
TEST_F(DispatchTest, TheFirstBadArgumentInTableOrderIsNamed) {
  EXPECT_EQ(call(*app, "server_add", R"({"port":70000,"host":null})"),
            plain_answer(refusal("server_add", "name", "command server_add missing required key name")));
  EXPECT_EQ(call(*app, "server_add", R"({"port":70000,"host":null,"name":"n"})"),
            plain_answer(refusal("server_add", "host", "invalid type: null, expected a string")));
  EXPECT_EQ(call(*app, "hub_search", R"({"page":-1,"q":"a","sub":3})"),
            plain_answer(refusal("hub_search", "sub", "invalid type: integer `3`, expected a string")));
  // Anything that is not a JSON object is refused, naming the first key in the table: arrays,
  // null, broken text, a bare string and an unterminated object alike.
  for (std::string_view payload : {"[]", "null", "not json", "\"force\"", "{\"force\":true"})
    EXPECT_EQ(call(*app, "detect", payload),
              plain_answer(refusal("detect", "force", "the arguments are not a JSON object")))
        << payload;
}

TEST_F(DispatchTest, ExtraKeysAreIgnoredAndArgumentlessCommandsTakeAnyPayload) {
  // app_info takes no arguments, so any payload gives the same Ok answer, even an empty or
  // non-object one.
  const Answer info = call(*app, "app_info");
  ASSERT_EQ(info.kind, Answer::Kind::Ok);
  EXPECT_EQ(call(*app, "app_info", R"({"x":1,"y":[null]})"), info);
  EXPECT_EQ(call(*app, "app_info", ""), info);
  EXPECT_EQ(call(*app, "app_info", "[1,2]"), info);
  // The extra key is ignored and the body runs: its own address check answers an Error record with
  // reason badHost.
  EXPECT_EQ(call(*app, "server_join", R"({"host":"bad host!","port":1,"extra":{"a":1}})"),
            error_answer(with_reason(error_new(ErrorKind::Other, "bad server address"), "badHost")));
  // The last value of a repeated key counts, as in a JSON object.
  EXPECT_EQ(call(*app, "server_join", R"({"host":"x","port":1.5,"port":65535,"host":"bad host!"})"),
            error_answer(with_reason(error_new(ErrorKind::Other, "bad server address"), "badHost")));
}

// A missing channel, a null channel and "beta" all open the same store page, recorded three times.
TEST_F(DispatchTest, OptionalArgumentsTakeMissingAndNullAsNotGiven) {
  for (std::string_view payload : {R"({})", R"({"channel":null})", R"({"channel":"beta"})"}) {
    EXPECT_EQ(call(*app, "open_store", payload), ok_answer("null")) << payload;
  }
  EXPECT_EQ(platform.recorded(),
            std::vector<std::string>(3, "open ms-windows-store://pdp/?productid=9NBLGGH2JHXJ"));
}

// Well-formed arguments must always pass dispatch. An Ok or an Error answer both mean the body
// ran; a Plain one means the arguments were refused.
TEST_F(DispatchTest, EveryNameIsAnsweredOnceWithWellFormedArguments) {
  for (const auto& spec : command_table()) {
    // Skipped: the ones that would reach the maker's services or name
    // resolution, start a program or wait on a dialog.
    static const std::set<std::string_view> skipped{
        "open_orm",    "pick_package",   "pick_world_file", "hub_search",       "hub_bedrock",
        "hub_prepare", "servers_list",   "versions_check",  "server_ping",      "report_send",
        "report_manual", "doctor_run",   "check_app_update", "install_app_update"};
    if (skipped.contains(spec.name)) continue;
    nlohmann::json good = nlohmann::json::object();
    for (const auto& arg : spec.args) good[std::string(arg.key)] = good_value(arg.type);
    const Answer answer = call(*app, spec.name, good.dump());
    EXPECT_NE(answer.kind, Answer::Kind::Plain) << spec.name << ": " << answer.text;
  }
}

}  // namespace
}  // namespace orv::app
