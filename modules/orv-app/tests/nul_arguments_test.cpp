// A NUL character in a text that names a pack folder, world, file or profile:
// the system calls would see the text cut short at the NUL and act on
// another name, so the call is refused before anything touches the disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orv/bedrock/install.h"
#include "support/fixture_game.h"

namespace orv::app {
namespace {

using namespace fixture;
using namespace std::string_literals;

// This is the exact Plain text of a refusal. For uninstall_pack with key "folder" it begins:
// invalid args `folder` for command `uninstall_pack`.
std::string nul_refusal(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: invalid value: a string holding a NUL character, expected a string without one";
}

class NulArguments : public ::testing::Test {
 protected:
  FixtureGame game;
};

TEST_F(NulArguments, NamesCutAtANulAreRefusedBeforeAnythingTouchesTheDisk) {
  // The setup gives the arguments something real to name: a hand-made pack with a ledger row, and
  // a pack and a world to install or restore.
  make_pack(game.shared(Channel::Release) / "resource_packs" / "castle", "Castle", kRpUuid);
  const std::vector<bedrock::LedgerEntry> ledger{{"pack", "Castle", kRpUuid, "1.0.0", "resource_packs", "castle",
                                                  "file:castle.mcpack", "", "20250101-000000"}};
  ASSERT_TRUE(bedrock::write_ledger(game.home() / "installed.json", ledger));
  const std::string mcpack = write_mcpack(game.downloads() / "cool.mcpack", "Cool Pack", kBpUuid).string();
  const std::string mcworld = write_mcworld(game.downloads() / "trip.mcworld", "Trip").string();

  FixtureApp app;
  // Detection and the "night" profile come before the snapshot, so their files count as the
  // "before" state.
  ok_json(app.call("detect", {{"force", false}}));
  ok_json(app.call("profile_create", {{"name", "night"}, {"copyPacks", false}}));
  // This snapshots every path under the fixture's base, to prove afterwards that no case created,
  // moved or removed a file.
  const auto files_before = tree(game.base());

  struct Case {
    const char* command;
    json args;
    const char* key;
  };
  // The s suffix makes each literal a std::string that keeps the \0 and the bytes after it. A
  // plain char literal would end at the NUL and carry a valid name.
  const Case cases[] = {
      {"uninstall_pack", {{"location", "resource_packs"}, {"folder", "castle\0zz"s}}, "folder"},
      {"uninstall_pack", {{"location", "resource_packs\0x"s}, {"folder", "castle"}}, "location"},
      {"check_package", {{"path", mcpack + "\0.txt"s}}, "path"},
      {"install_package", {{"path", mcpack + "\0.txt"s}, {"source", "file:cool.mcpack"}}, "path"},
      {"install_package", {{"path", mcpack}, {"source", "file:cool.mcpack\0"s}}, "source"},
      {"world_backup", {{"id", "aliceW1\0x"s}}, "id"},
      {"world_delete", {{"id", "aliceW1\0x"s}}, "id"},
      {"world_restore", {{"path", mcworld + "\0.txt"s}}, "path"},
      {"profile_rename", {{"id", "night\0"s}, {"name", "Day"}}, "id"},
      {"profile_delete", {{"id", "night\0x"s}}, "id"},
      {"profile_switch", {{"id", "night\0x"s}}, "id"},
      {"report_send", {{"id", "r\0x"s}}, "id"},
      {"report_discard", {{"id", "r\0x"s}}, "id"},
  };
  // Every case must answer with the Plain refusal that names its own command and argument.
  for (const auto& c : cases)
    EXPECT_EQ(app.call(c.command, c.args), plain_answer(nul_refusal(c.command, c.key))) << c.command << " "
                                                                                          << c.args.dump();

  // The tree is unchanged, and the ledger still holds its single row.
  EXPECT_EQ(tree(game.base()), files_before);
  EXPECT_EQ(bedrock::read_ledger(game.home() / "installed.json").size(), 1u);
}

}  // namespace
}  // namespace orv::app
