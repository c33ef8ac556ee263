/*
 * Tests the pending report queue. save_pending_report writes a Payload as a pretty JSON file named
 * after a generated id, returns an already queued report for the same failure instead of adding
 * one, and trims the folder to the twenty highest ids. list_pending_reports reads every parseable
 * file by content and sorts by id; find_pending_report and delete_pending_report work by id. The
 * helpers write queue files with chosen ids so tests control which reports sort first.
 */
#include "orv/bedrock/report_queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using orv::testing::read_file;
using orv::testing::TempDir;
using orv::testing::write_file;

// Only signature and kind vary between calls; the std::nullopt fields do not appear in the written
// JSON.
Payload payload(std::string signature, std::string kind = "install_fail") {
  return Payload{1,      "0.2.0", "windows",    std::nullopt, "x64",
                 "beta", kind,    std::nullopt, signature,    "0123456789abcdef0123456789abcdef",
                 "once"};
}

// A queue file as the store writes it, with an id of our choosing.
Pending pending_with_id(const std::string& id, const std::string& signature) {
  // created is the first 15 characters of the id, the same width save_pending_report gives it.
  return Pending{id, id.substr(0, 15), payload(signature)};
}
// The default name matches how the store names files; passing another name lets tests show that
// listing goes by content, not by file name.
void place(const std::filesystem::path& folder, const Pending& p, std::string file_name = "") {
  if (file_name.empty()) file_name = p.id + ".json";
  write_file(folder / file_name, json::write_pretty(p));
}

// For n below 60, ids rise with n, because both the seconds field (n % 60) and the final hex field
// are n; for example, n = 6 ends in -000006-00000006.
std::string id_for(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "20200101-0000%02d-0000%04x", n % 60, n);
  return id;
}

std::set<std::string> files_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

TEST(ReportQueue, StoresAPrettyFileNamedAfterItsId) {
  TempDir dir;
  auto folder = dir / "app" / "reports";  // missing folders are created
  auto stored = save_pending_report(folder, payload("boom"));
  ASSERT_TRUE(stored) << stored.error().message;
  // Layout of the generated id: 8 digits, a dash at index 8, 6 digits, a dash at index 15, then 8
  // lowercase hex digits.
  ASSERT_EQ(stored->id.size(), 24u);
  EXPECT_EQ(stored->id[8], '-');
  EXPECT_EQ(stored->id[15], '-');
  EXPECT_EQ(stored->id.substr(16).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(stored->created.size(), 15u);
  EXPECT_EQ(read_file(folder / (stored->id + ".json")),
            "{\n  \"id\": \"" + stored->id + "\",\n  \"created\": \"" + stored->created +
                "\",\n  \"payload\": {\n    \"schema\": 1,\n    \"app_version\": \"0.2.0\",\n"
                "    \"os\": \"windows\",\n    \"arch\": \"x64\",\n    \"channel\": \"beta\",\n"
                "    \"kind\": \"install_fail\",\n    \"signature\": \"boom\",\n"
                "    \"install_id\": \"0123456789abcdef0123456789abcdef\",\n    \"consent\": "
                "\"once\"\n  }\n}");
  auto listed = list_pending_reports(folder);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], *stored);
  EXPECT_EQ(find_pending_report(folder, stored->id), *stored);
  // A well-formed id with no file gives an empty result.
  EXPECT_FALSE(find_pending_report(folder, "20200101-000000-00000000"));
}

TEST(ReportQueue, SameFailureIsStoredOnce) {
  TempDir dir;
  auto older = pending_with_id(id_for(1), "boom");
  place(dir.path(), older);
  auto again = save_pending_report(dir.path(), payload("boom"));
  ASSERT_TRUE(again);
  // Same kind and signature as a queued report: the queued report comes back unchanged and no file
  // is written.
  EXPECT_EQ(*again, older);
  EXPECT_EQ(files_in(dir.path()).size(), 1u);

  // Another kind or another text is a new report; so is an absent signature.
  ASSERT_TRUE(save_pending_report(dir.path(), payload("boom", "import_fail")));
  ASSERT_TRUE(save_pending_report(dir.path(), payload("bang")));
  Payload unsigned_one = payload("");
  unsigned_one.signature.reset();
  ASSERT_TRUE(save_pending_report(dir.path(), unsigned_one));
  // Saving the same unsigned payload again still succeeds, and the total remains four files.
  auto second = save_pending_report(dir.path(), unsigned_one);
  ASSERT_TRUE(second);
  EXPECT_EQ(files_in(dir.path()).size(), 4u);
}

TEST(ReportQueue, KeepsTheTwentyNewest) {
  TempDir dir;
  for (int i = 0; i < 20; ++i)
    place(dir.path(), pending_with_id(id_for(i), "old " + std::to_string(i)));
  // Twenty queued plus the new one is 21; trimming removes the lowest id, id_for(0).
  auto stored = save_pending_report(dir.path(), payload("new"));
  ASSERT_TRUE(stored);
  auto names = files_in(dir.path());
  EXPECT_EQ(names.size(), 20u);
  EXPECT_FALSE(names.count(id_for(0) + ".json"));
  EXPECT_TRUE(names.count(stored->id + ".json"));
}

TEST(ReportQueue, TrimsAnOverfullQueueToTheHighestIds) {
  TempDir dir;
  for (int i = 0; i < 25; ++i)
    place(dir.path(), pending_with_id(id_for(i), "old " + std::to_string(i)));
  // 25 + 1 = 26 reports trimmed to 20 removes ids 0 through 5, and the new report's current-time
  // id sorts last.
  ASSERT_TRUE(save_pending_report(dir.path(), payload("new")));
  auto listed = list_pending_reports(dir.path());
  ASSERT_EQ(listed.size(), 20u);
  EXPECT_EQ(listed.front().id, id_for(6));
  EXPECT_EQ(listed.back().payload.signature, "new");
}

TEST(ReportQueue, ReportOlderThanTheQueueIsTrimmedButReturned) {
  TempDir dir;
  // Queued "in the future": the new report's id sorts first.
  for (int i = 0; i < 20; ++i) {
    char id[32];
    // These ids sort after any current time, so the new report has the lowest id of the 21 and is
    // trimmed itself; save still returns it.
    std::snprintf(id, sizeof id, "99991231-2359%02d-00000000", i);
    place(dir.path(), pending_with_id(id, "future " + std::to_string(i)));
  }
  auto stored = save_pending_report(dir.path(), payload("now"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->payload.signature, "now");
  EXPECT_FALSE(std::filesystem::exists(dir / (stored->id + ".json")));
  EXPECT_EQ(list_pending_reports(dir.path()).size(), 20u);
}

TEST(ReportQueue, ListingSkipsWhatItCannotRead) {
  TempDir dir;
  place(dir.path(), pending_with_id(id_for(2), "two"));
  // Skipped below: truncated JSON, a report without created, one without consent, a directory, and
  // a 100 GiB sparse file; the remaining two sort by id.
  place(dir.path(), pending_with_id(id_for(1), "one"), "renamed.txt");  // listed under its id
  write_file(dir / "broken.json", "{\"id\":");
  write_file(dir / "no-created.json", R"({"id":"x","payload":{}})");
  auto no_consent = json::write_pretty(pending_with_id(id_for(3), "three"));
  no_consent.replace(no_consent.find(",\n    \"consent\": \"once\""), 22, "");
  write_file(dir / "no-consent.json", no_consent);
  std::filesystem::create_directories(dir / "folder.json");
  orv::testing::write_sparse_file(dir / "huge.json", 100ull << 30);

  auto listed = list_pending_reports(dir.path());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, id_for(1));
  EXPECT_EQ(listed[1].id, id_for(2));

  // Deleting an id removes the file named after it, not the file it came from.
  delete_pending_report(dir.path(), id_for(1));
  EXPECT_TRUE(std::filesystem::exists(dir / "renamed.txt"));
  // renamed.txt is still read, so two reports remain.
  EXPECT_EQ(list_pending_reports(dir.path()).size(), 2u);

  // A missing folder and a path that is a file both list as empty.
  EXPECT_TRUE(list_pending_reports(dir / "missing").empty());
  write_file(dir / "a-file", "x");
  EXPECT_TRUE(list_pending_reports(dir / "a-file").empty());
}

// Trimming deletes by id too: a report kept in a file named otherwise stays
// on disk and in the list.
TEST(ReportQueue, TrimmingDeletesTheFileNamedAfterTheId) {
  TempDir dir;
  // Trimming 21 reports deletes id_for(0).json, which does not exist, so renamed.txt stays and all
  // 21 are still listed.
  place(dir.path(), pending_with_id(id_for(0), "oldest"), "renamed.txt");
  for (int i = 1; i < 20; ++i)
    place(dir.path(), pending_with_id(id_for(i), "old " + std::to_string(i)));
  ASSERT_TRUE(save_pending_report(dir.path(), payload("new")));
  EXPECT_TRUE(std::filesystem::exists(dir / "renamed.txt"));
  auto listed = list_pending_reports(dir.path());
  ASSERT_EQ(listed.size(), 21u);
  EXPECT_EQ(listed.front().id, id_for(0));
  EXPECT_EQ(listed.back().payload.signature, "new");
}

TEST(ReportQueue, DeleteOnlyTakesPlainIds) {
  TempDir dir;
  auto folder = dir / "reports";
  write_file(dir / "outside.json", "x");
  write_file(folder / "a b.json", "x");
  write_file(folder / "a.b.json", "x");
  write_file(folder / "Abc-123.json", "x");
  // Ids with separators, spaces or dots are ignored, so nothing outside the folder or oddly named
  // is removed; "Abc-123" keeps its case and deletes its file.
  for (const char* id : {"../outside", "..\\outside", "a b", "a.b", "sub/x"})
    delete_pending_report(folder, id);
  EXPECT_TRUE(std::filesystem::exists(dir / "outside.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "a b.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "a.b.json"));
  delete_pending_report(folder, "Abc-123");
  EXPECT_FALSE(std::filesystem::exists(folder / "Abc-123.json"));
  delete_pending_report(folder, "Abc-123");  // already gone: nothing happens
  // Only files are deleted: an empty folder of that name stays.
  std::filesystem::create_directories(folder / "Folder-1.json");
  delete_pending_report(folder, "Folder-1");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Folder-1.json"));
}

TEST(ReportQueue, StoreFailsWhenTheFolderCannotBeMade) {
  TempDir dir;
  write_file(dir / "reports", "a file, not a folder");
  auto stored = save_pending_report(dir / "reports", payload("boom"));
  ASSERT_FALSE(stored);
  // The error names the folder that could not be made under the "path" detail.
  EXPECT_EQ(stored.error().detail("path"), (dir / "reports").string());
}

TEST(ReportQueue, PageFormIsCompact) {
  auto p = pending_with_id(id_for(1), "s");
  // The compact form has the same field order as the pretty form, without whitespace.
  EXPECT_EQ(
      json::write_compact(p),
      R"({"id":")" + id_for(1) +
          R"(","created":"20200101-000001","payload":{"schema":1,"app_version":"0.2.0",)"
          R"("os":"windows","arch":"x64","channel":"beta","kind":"install_fail","signature":"s",)"
          R"("install_id":"0123456789abcdef0123456789abcdef","consent":"once"}})");
}

}  // namespace
}  // namespace orv::bedrock
