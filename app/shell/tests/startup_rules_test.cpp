/*
 * Covers rules the shell applies at startup: the language list built from LANGUAGE and LANG, the
 * switch that leaves out the single-instance guard, the guard's lock and forwarding of a later
 * launch, and the text the bridge hands to the page.
 */
#include <gtest/gtest.h>

#include "orv/shell/bridge_script.h"
#include "orv/shell/languages.h"
#include "orv/shell/single_instance.h"
#include "orv_testing/temp_dir.h"

namespace orv::shell {
namespace {

// LANGUAGE's colon-separated entries come first and LANG last. Each becomes a tag with '-' for '_'
// and without the encoding or @ modifier. C and POSIX give nothing. A piece with characters no tag
// has is dropped whole.
TEST(PreferredLanguagesTest, FromLanguageThenLang) {
  struct Case {
    const char* language;
    const char* lang;
    std::vector<std::string> expected;
  } cases[] = {
      {"", "de_DE.UTF-8", {"de-DE"}},
      {"fr:en_GB", "de_DE.UTF-8@euro", {"fr", "en-GB", "de-DE"}},
      {"pt_BR::pt", "pt_BR.UTF-8", {"pt-BR", "pt"}},  // empty piece skipped, repeats dropped
      {"", "C.UTF-8", {}},
      {"", "POSIX", {}},
      {"", "", {}},
      {"ja;rm -rf", "ko_KR", {"ko-KR"}},  // nonsense dropped
  };
  for (const auto& c : cases) EXPECT_EQ(preferred_languages(c.language, c.lang), c.expected) << c.language;
}

TEST(MultiInstanceSwitchTest, OnlyExactlyOneLeavesTheGuardOut) {
  EXPECT_TRUE(InstanceGuard::disabled_by("1"));
  for (const char* value : {static_cast<const char*>(nullptr), "", "true", "0", " 1", "01", "1 "})
    EXPECT_FALSE(InstanceGuard::disabled_by(value)) << (value ? value : "(unset)");
}

// The first acquire takes the lock and listens. The second finds it held and forwards, which the
// first then accepts. Destroying the first releases the lock, so a third acquire is First again.
TEST(InstanceGuardTest, SecondAcquireForwardsToTheFirst) {
  orv::testing::TempDir dir;
  InstanceGuard::Outcome first_outcome, second_outcome;
  auto first = InstanceGuard::acquire(dir.path(), first_outcome);
  ASSERT_EQ(first_outcome, InstanceGuard::Outcome::First);
  ASSERT_GE(first->listen_fd(), 0);
  // flock locks belong to the open file description, so a second open in the
  // same process contends like another process would.
  auto second = InstanceGuard::acquire(dir.path(), second_outcome);
  EXPECT_EQ(second_outcome, InstanceGuard::Outcome::Forwarded);
  EXPECT_TRUE(first->accept_launch());
  first.reset();
  auto third = InstanceGuard::acquire(dir.path(), second_outcome);
  EXPECT_EQ(second_outcome, InstanceGuard::Outcome::First);  // released with the first
}

// The folder path runs past 160 characters, longer than a Unix socket address can hold on Linux,
// yet acquiring and forwarding must still work.
TEST(InstanceGuardTest, DeepFolderStillWorks) {
  orv::testing::TempDir dir;
  std::filesystem::path deep = dir.path();
  for (int i = 0; i < 8; ++i) deep /= std::string(20, 'a' + i);
  std::filesystem::create_directories(deep);
  InstanceGuard::Outcome outcome;
  auto first = InstanceGuard::acquire(deep, outcome);
  ASSERT_GE(first->listen_fd(), 0);
  auto second = InstanceGuard::acquire(deep, outcome);
  EXPECT_EQ(outcome, InstanceGuard::Outcome::Forwarded);
  EXPECT_TRUE(first->accept_launch());
}

// A reply is one kind letter followed by the text unchanged, so the largest 64-bit integer keeps
// every digit. An event's payload goes into the dispatch call as a quoted string literal with its
// quotes and backslashes escaped.
TEST(BridgeTextTest, RepliesAndEventsKeepTheirText) {
  EXPECT_EQ(encode_reply({Reply::Kind::Ok, "{\"n\":18446744073709551615}"}), "o{\"n\":18446744073709551615}");
  EXPECT_EQ(encode_reply({Reply::Kind::Error, "{\"code\":\"other\"}"}), "e{\"code\":\"other\"}");
  EXPECT_EQ(encode_reply({Reply::Kind::Plain, "bad"}), "pbad");
  EXPECT_EQ(event_dispatch_script("[1,2]", "{\"a\":\"</script>\\n\"}"),
            "window.__ORVB_DELIVER__ && window.__ORVB_DELIVER__([1,2], \"{\\\"a\\\":\\\"</script>\\\\n\\\"}\");");
}

TEST(BridgeTextTest, TheScriptCarriesTheSettingsAsText) {
  // The settings go over as one string literal; the page parses it.
  const std::string script = bridge_script(R"({"theme":"light","language":"a\b"})");
  EXPECT_NE(script.find(R"(const settings = "{\"theme\":\"light\",\"language\":\"a\\b\"}";)"), std::string::npos)
      << script.substr(0, 120);
  EXPECT_NE(script.find("if (typeof settings === 'string') api.settings = settings;"), std::string::npos);
  // Without settings the page asks for them.
  EXPECT_NE(bridge_script().find("const settings = undefined;"), std::string::npos);
}

}  // namespace
}  // namespace orv::shell
