// Real-shaped catalogue bodies cut short at every byte and with every byte
// changed: each read either succeeds or fails with a positioned message, and
// never crashes (this loop also runs under the sanitizers).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "orv/content/bedrock_search.h"
#include "orv/content/hub_files.h"
#include "orv/content/hub_records.h"

namespace orv::content {
namespace {

// Item members without their braces, so several bodies can embed them. They mix escaped non-ASCII
// and a surrogate pair, nested unknown members, nulls, negative and exponent numbers, and objects
// in `data`, so cutting or flipping a byte lands inside many kinds of value.
constexpr std::string_view kItem =
    R"("id":"cf:1","sub":"www","type":"bedrock-pack","title":"Castle \u00e9 \ud83d\ude00","url":"https://orvanta.net/p/1",)"
    R"("source_url":"","thumb":"t","summary":"s","tags":["a","b"],"mc":["1.21"],"loaders":[],"updated":"2025",)"
    R"("action":"install","data":{"host":"h","port":19132,"seeds":[1,-2,3.5e3],"x":{"y":[null,true,false]}},)"
    R"("pop":1.5,"files_count":2,"installable":true,"edition":"bedrock","author":"me","players":{"online":3,"max":9},)"
    R"("mc_all":[],"mc_match":{"mc":"1.21","loader":null,"installable":true,"file":{"md5":"m","name":"n","sha1":"s"}},)"
    R"("primary_md5":"m","primary_sha1":null,"primary_modid":null,"modids":["x"],"category_type":"c","modid":null,)"
    R"("external":{"curseforge":[12],"modrinth":["abc"],"checked":true},"unknown":{"deep":[[[{"k":"v"}]]]})";

// One catalogue body with its name for failure messages and the parser that reads it.
struct Body {
  const char* name;
  std::string text;
  std::function<std::string(std::string_view)> read;  // empty on success, else the message
};

// Adapts any parser whose error is a string. Success maps to the empty string. An empty error
// message becomes `(empty message)`, so a failure can never pass for success.
template <class F>
std::function<std::string(std::string_view)> reader(F parse) {
  return [parse](std::string_view body) -> std::string {
    auto r = parse(body);
    if (r) return {};
    return r.error().empty() ? std::string("(empty message)") : r.error();
  };
}

std::vector<Body> bodies() {
  // `kItem` wrapped as a standalone object, used as the first search hit.
  const std::string item = "{" + std::string(kItem) + "}";
  // The search body holds one object hit and one four-element array hit. The bedrock body nests
  // `kItem` beside `bedrock`/`compat` members.
  return {
      {"search",
       R"({"query":"q","total":2,"page":1,"limit":30,"took_ms":0.5,"match":"m","hits":[)" + item + "," +
           R"(["cf:2","www","t","T"]]})",
       reader(parse_hub_search)},
      {"project",
       "{" + std::string(kItem) +
           R"(,"files":[{"md5":"M","name":"a.mcpack","sha1":"s","size":5,"primary":true,"deps":["lib",{"modid":"x","kind":"k"}],)"
           R"("by_loader":{"x":{"mc":["1"],"verified":null,"deps":[]}},"murmur2":7,"cf":{"projectId":1,"fileId":2},)"
           R"("mr":{"projectId":"p","versionId":"v"}}]})",
       reader(parse_hub_project)},
      {"bedrock",
       R"({"total":1,"hits":[{"bedrock":{"minEngine":"1.21.0","experimental":true,"uuids":["u"]},"compat":"",)" +
           std::string(kItem) + "}]}",
       reader(deserialize_raw_search)},
      {"ticket", R"({"url":"https://x/f","expires_in":60,"md5":"M","sha1":"s","sha512":"t","size":10,"name":"n"})",
       reader(parse_ticket)},
  };
}

// Only messages that report a position contain " at line ".
bool positioned(const std::string& message) { return message.find(" at line ") != std::string::npos; }

// The uncut body must read cleanly first. Every strict prefix, from the empty one up to one byte
// short, must then fail with a positioned message.
TEST(MangledBodiesTest, TruncatedAtEveryByte) {
  for (const auto& body : bodies()) {
    ASSERT_EQ(body.read(body.text), "") << body.name;
    for (std::size_t n = 0; n < body.text.size(); ++n) {
      const std::string message = body.read(std::string_view(body.text).substr(0, n));
      EXPECT_FALSE(message.empty()) << body.name << " cut at " << n;
      EXPECT_TRUE(positioned(message)) << body.name << " cut at " << n << ": " << message;
    }
  }
}

// A flipped byte can still leave valid input. For example, mask 0x20 turns the `w` of `www` into
// `W`, and that still parses. So only failures are checked, and they must carry a position.
TEST(MangledBodiesTest, EveryByteFlipped) {
  const unsigned char masks[] = {0x01, 0x20, 0x80, 0xFF};
  for (const auto& body : bodies()) {
    for (std::size_t i = 0; i < body.text.size(); ++i) {
      for (unsigned char mask : masks) {
        std::string mangled = body.text;
        mangled[i] = static_cast<char>(static_cast<unsigned char>(mangled[i]) ^ mask);
        const std::string message = body.read(mangled);
        if (!message.empty()) {
          EXPECT_TRUE(positioned(message)) << body.name << " byte " << i << ": " << message;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orv::content
