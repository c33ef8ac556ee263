#include <gtest/gtest.h>

#include <string>

#include "orv/content/maker.h"

namespace orv::content {
namespace {

// Subdomains of any depth pass. A query or fragment may follow the host directly.
TEST(PageUrlTest, AllowsTheMakersSiteAndItsSubdomains) {
  for (std::string url : {"https://orvanta.net", "https://orvanta.net/", "https://orvanta.net/p/some-map?x=1#top",
                          "https://www.orvanta.net/a", "https://WWW.Orvanta.NET/a", "https://a.b.orvanta.net?q",
                          "https://orvanta.net#frag"})
    EXPECT_TRUE(is_allowed_page_url(url)) << url;
}

TEST(PageUrlTest, RefusesEverythingElse) {
  // The prefix is 20 characters, so 2029 `a`s make 2049, one past the limit. The first 2048
  // characters alone still pass.
  const std::string long_url = "https://orvanta.net/" + std::string(2049 - 20, 'a');
  ASSERT_EQ(long_url.size(), 2049u);
  EXPECT_TRUE(is_allowed_page_url(long_url.substr(0, 2048)));
  // The refusals include the NBSP, NEL and ideographic space as UTF-8, DEL, a tab, and hosts that
  // are empty or start with a dot.
  for (std::string url :
       {long_url, std::string("http://orvanta.net/"), std::string("HTTPS://orvanta.net/"),
        std::string("https://orvanta.net:443/"), std::string("https://user@orvanta.net/"),
        std::string("https://evilorvanta.net/"), std::string("https://.orvanta.net/"), std::string("https://..orvanta.net/"),
        std::string("https://orvanta.net.evil.example/"), std::string("https://orvanta.net/a b"),
        std::string("https://orvanta.net/\"x"), std::string("https://orvanta.net/'x"), std::string("https://orvanta.net/<x>"),
        std::string("https://orvanta.net/a\\b"), std::string("https://orvanta.net/\x7f"),
        std::string("https://orvanta.net/\xC2\xA0"), std::string("https://orvanta.net/\xC2\x85"),
        std::string("https://orvanta.net/\xE3\x80\x80"), std::string("https://orvanta.net/\ta"), std::string("https://"),
        std::string("https:/"), std::string("https:///orvanta.net"), std::string("https://?orvanta.net"),
        std::string("https://orvanta.net\\@evil.example/"), std::string("")})
    EXPECT_FALSE(is_allowed_page_url(url)) << url;
}

}  // namespace
}  // namespace orv::content
