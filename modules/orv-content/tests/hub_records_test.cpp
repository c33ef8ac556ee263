// Reading and writing the catalogue's records under its body and record rules.
#include <gtest/gtest.h>

#include <string>

#include "orv/content/bedrock_search.h"
#include "orv/content/hub_files.h"
#include "orv/content/hub_records.h"

namespace orv::content {
namespace {

// Wraps a single `0` in `levels` openers and closers; for example, `nested(2, "[", "]")` gives
// `[[0]]`.
std::string nested(int levels, std::string_view open, std::string_view close) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += "0";
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// A search body whose first hit has the given extra members.
std::string search_with_hit(std::string_view members) {
  // The comma is added only when there are extra members, so an empty `members` still gives a
  // valid hit with the four required fields.
  return std::string(R"({"hits":[{"id":"cf:1","sub":"www","type":"bedrock-pack","title":"T")") +
         (members.empty() ? "" : ",") + std::string(members) + "}]}";
}

// Writing emits every field in catalogue order, with defaults for those left out. A missing
// `action` reads as `open.url`. `pop` 12 writes as `12.0`. The keys of `data` come out sorted at
// each level. An empty `players` writes null counts. The match file gains
// `sha1`/`install`/`verified`. Unknown `zzz` is dropped.
TEST(HubRecordsTest, ReadsAnItemAndWritesItBackUnderTheCatalogueKeys) {
  auto search = parse_hub_search(search_with_hit(
      R"("pop":12,"data":{"b":1,"a":{"d":2,"c":[3]}},"players":{},"zzz":{"x":[1,{"y":2}]},)"
      R"("external":{"curseforge":[12],"modrinth":["abc"],"checked":true},"mc_match":{"file":{"md5":"m","name":"n"}})"));
  ASSERT_TRUE(search) << search.error();
  ASSERT_EQ(search->hits.size(), 1u);
  const HubItem& item = search->hits[0];
  EXPECT_EQ(item.action, "open.url");
  EXPECT_EQ(item.pop, 12.0);
  EXPECT_EQ(write_hub_search(*search),
            R"({"query":"","total":0,"page":0,"limit":0,"took_ms":0.0,"match":"","hits":[{"id":"cf:1","sub":"www",)"
            R"("type":"bedrock-pack","title":"T","url":"","source_url":"","thumb":"","summary":"","tags":[],"mc":[],)"
            R"("loaders":[],"updated":"","action":"open.url","data":{"a":{"c":[3],"d":2},"b":1},"pop":12.0,)"
            R"("files_count":0,"installable":false,"edition":null,"author":null,"players":{"online":null,"max":null},)"
            R"("mc_all":[],"mc_match":{"mc":null,"loader":null,"installable":false,"file":{"md5":"m","name":"n",)"
            R"("sha1":null,"install":false,"verified":false}},"primary_md5":null,"primary_sha1":null,)"
            R"("primary_modid":null,"modids":[],"category_type":null,"modid":null,)"
            R"("external":{"curseforge":[12],"modrinth":["abc"],"checked":true}}]})");
}

// The body may be an object or a positional array, and an array may stop early: `["q", 5]` sets
// only query and total. The full u64 range is accepted. Hits may be four-field or full 29-element
// arrays. `files_count` reaches the u32 maximum, and `players` may be null.
TEST(HubRecordsTest, AcceptsWhatTheRulesAllow) {
  struct Case {
    std::string body;
    std::uint64_t total;
  } cases[] = {
      {"{}", 0},
      {"{} \n\t\r", 0},
      {R"({"total":18446744073709551615})", 18446744073709551615u},
      {R"(["q", 5])", 5},
      {R"(["q", 5, 1, 30, 1.5, "m", []])", 5},
      {R"({"total":1,"unknown":)" + nested(126, "[", "]") + "}", 1},  // 127 levels in all
      {R"({"total":1,"data":)" + nested(126, "{\"k\":", "}") + "}", 1},
      {search_with_hit(R"("data":)" + nested(124, "[", "]")), 0},  // 127 levels inside `any`
      {search_with_hit(R"("files_count":4294967295,"players":null,"action":"x")"), 0},
      {R"({"hits":[["cf:1","www","t","T"]]})", 0},
      {R"({"hits":[["cf:1","www","t","T","u","s","th","su",[],[],[],"up","a",null,1,2,true,"e","au",[1,2],[],)"
       R"(null,"m5","s1","pm",[],"ct","mod",[[1],["r"],true]]]})",
       0},
      {R"({"query":"\ud83d\ude00 \u00e9"})", 0},
  };
  // `total` is checked too, so a positional array must put it in second place.
  for (const auto& c : cases) {
    auto r = parse_hub_search(c.body);
    ASSERT_TRUE(r) << c.body.substr(0, 200) << "\n" << r.error();
    EXPECT_EQ(r->total, c.total) << c.body.substr(0, 200);
  }
}

// An empty `message_start` matches any message, so those cases check only that reading fails with
// a position. A leading byte-order mark, duplicate members, floats where integers are due (even
// `1.0` and `1e3`) and values out of range are refused.
TEST(HubRecordsTest, RefusesBadBodiesWithAClearMessage) {
  struct Case {
    std::string body;
    std::string message_start;
  } cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters"},
      {R"({"total":1,"total":2})", "duplicate field `total`"},
      {search_with_hit(R"("title":"again")"), "duplicate field `title`"},
      {R"({"hits":[{"sub":"s","type":"t","title":"T"}]})", "missing field `id`"},
      {R"({"hits":[{"id":"i","sub":"s","type":"t"}]})", "missing field `title`"},
      {R"({"hits":[{}]})", "missing field `id`"},
      {R"({"hits":[[]]})", "invalid length 0, expected struct HubItem with 29 elements"},
      {R"({"hits":[["i","s","t"]]})", "invalid length 3, expected struct HubItem with 29 elements"},
      {R"({"hits":[["i","s","t","T","","","","",[],[],[],"","a",null,0,0,false,null,null,null,[],null,null,null,null,[],null,null,null,0]]})",
       "invalid length 30"},
      {R"({"hits":[7]})", "invalid type: integer `7`, expected struct HubItem"},
      {R"({"hits":{}})", "invalid type: map"},
      {"[]]", "trailing characters"},
      {"null", "invalid type: null, expected struct HubSearch"},
      {R"("x")", "invalid type: string \"x\", expected struct HubSearch"},
      {search_with_hit(R"("action":null)"), "invalid type: null, expected a string"},
      {search_with_hit(R"("files_count":3.5)"), "invalid type: floating point"},
      {search_with_hit(R"("files_count":-1)"), "invalid value: integer `-1`"},
      {search_with_hit(R"("files_count":4294967296)"), "invalid value: integer `4294967296`"},
      {search_with_hit(R"("players":{"online":9223372036854775808})"), "invalid value"},
      {search_with_hit(R"("players":[1,2,3])"), "invalid length 3"},
      {search_with_hit(R"("external":{"curseforge":[-1]})"), "invalid value: integer `-1`"},
      {search_with_hit(R"("mc_match":{"file":{"md5":"m"}})"), "missing field `name`"},
      {search_with_hit(R"("mc_match":{"file":["m"]})"),
       "invalid length 1, expected struct McMatchFile with 5 elements"},
      {search_with_hit(R"("tags":["a",1])"), "invalid type: integer `1`, expected a string"},
      {search_with_hit(R"("installable":1)"), "invalid type: integer `1`, expected a boolean"},
      {R"({"total":1.0})", "invalid type: floating point"},
      {R"({"total":1e3})", "invalid type: floating point"},
      {R"({"total":-1})", "invalid value: integer `-1`"},
      {R"({"unknown":)" + nested(127, "[", "]") + "}", "recursion limit exceeded"},  // 128 levels
      {R"({"total":1,"data":)" + nested(127, "{\"k\":", "}") + "}", "recursion limit exceeded"},
      {search_with_hit(R"("data":)" + nested(125, "[", "]")), "recursion limit exceeded"},  // 128 in `any`
      {"{\"query\":\"\xFF\"}", ""},                 // invalid UTF-8
      {"{\"query\":\"\xED\xA0\x80\"}", ""},         // an encoded surrogate
      {R"({"query":"\ud800"})", ""},                // a lone escaped surrogate
      {R"({"query":"\udc00x"})", ""},
      {R"({"query":"a)", ""},
      {R"({"query":"a\x01"})", ""},
      {R"({"query" "a"})", ""},
      {R"({"total":01})", ""},
      {R"({"total":1,})", ""},
  };
  // Every refusal must name where it happened, including the empty body.
  for (const auto& c : cases) {
    auto r = parse_hub_search(c.body);
    ASSERT_FALSE(r) << c.body.substr(0, 200);
    EXPECT_TRUE(r.error().starts_with(c.message_start)) << c.body.substr(0, 200) << "\n" << r.error();
    EXPECT_TRUE(r.error().contains(" at line ")) << r.error();
  }
}

// A plain string dependency becomes a `required` dependency on that modid, while an object with no
// `kind` keeps an empty kind. Inside `by_loader` a repeated key is not refused; the later `x`
// wins, so `mc` is empty and `verified` is true. An empty `cf`/`mr` reads as zero and empty
// values.
TEST(HubRecordsTest, ReadsProjectsWithTheirFilesAndDependencies) {
  const std::string item = R"("id":"cf:1","sub":"s","type":"t","title":"T")";
  auto p = parse_hub_project("{" + item + R"(,"files":[{"md5":"M","name":"a.mcpack","size":5,"deps":["lib",{"modid":"x"}],)"
                                          R"("by_loader":{"x":{"mc":["1"]},"x":{"verified":true},"y":{"verified":null}},)"
                                          R"("cf":{},"mr":{},"zzz":1}],"extra":{"a":[1]}})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->item.title, "T");
  ASSERT_EQ(p->files.size(), 1u);
  const HubFile& f = p->files[0];
  EXPECT_EQ(f.size, 5u);
  ASSERT_EQ(f.deps.size(), 2u);
  EXPECT_EQ(f.deps[0].modid, "lib");
  EXPECT_EQ(f.deps[0].kind, "required");
  EXPECT_FALSE(f.deps[0].project || f.deps[0].range || f.deps[0].scope);
  EXPECT_EQ(f.deps[1].modid, "x");
  EXPECT_EQ(f.deps[1].kind, "");
  ASSERT_TRUE(f.by_loader);
  ASSERT_EQ(f.by_loader->size(), 2u);
  EXPECT_TRUE(f.by_loader->at("x").mc.empty());
  EXPECT_EQ(f.by_loader->at("x").verified, true);
  EXPECT_FALSE(f.by_loader->at("y").verified);
  EXPECT_EQ(f.cf->projectId, 0u);
  EXPECT_EQ(f.mr->versionId, "");

  // A project without `files` reads with an empty file list.
  auto bare = parse_hub_project("{" + item + "}");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->files.empty());

  const std::string file = R"("md5":"M","name":"a")";
  struct Case {
    std::string body, message_start;
  } bad[] = {
      {"[" + std::string(R"("cf:1","s","t","T")") + "]", "invalid type: sequence, expected struct HubProject"},
      {R"({"id":"cf:1","sub":"s","type":"t"})", "missing field `title`"},
      {"{" + item + R"(,"files":null})", "invalid type: null"},
      {"{" + item + R"(,"files":[],"files":[]})", "duplicate field `files`"},
      {"{" + item + R"(,"id":"again"})", "duplicate field `id`"},
      {"{" + item + R"(,"files":[{"name":"a"}]})", "missing field `md5`"},
      {"{" + item + R"(,"files":[{)" + file + R"(,"size":-1}]})", "invalid value"},
      {"{" + item + R"(,"files":[{)" + file + R"(,"size":1.5}]})", "invalid type: floating point"},
      {"{" + item + R"(,"files":[{)" + file + R"(,"cf":{"projectId":"12"}}]})", "invalid type: string"},
      {"{" + item + R"(,"files":[{)" + file + R"(,"verified":"yes"}]})", "invalid type: string"},
      {"{" + item + R"(,"files":[{)" + file + R"(,"by_loader":[]}]})", "invalid type: sequence"},
  };
  for (const auto& c : bad) {
    auto r = parse_hub_project(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_TRUE(r.error().starts_with(c.message_start)) << c.body << "\n" << r.error();
  }
  // Every bad dependency shape, even a repeated `modid`, surfaces only as the generic
  // untagged-enum message, not the inner cause.
  for (std::string deps : {"[null]", "[7]", R"([["lib"]])", R"([{"kind":5}])", R"([{"modid":"a","modid":"b"}])"}) {
    auto r = parse_hub_project("{" + item + R"(,"files":[{)" + file + R"(,"deps":)" + deps + "}]}");
    ASSERT_FALSE(r) << deps;
    EXPECT_TRUE(r.error().starts_with("data did not match any variant of untagged enum DepRepr")) << r.error();
  }
}

// Missing optional ticket members read as `expires_in` 0, an empty name and no sha1/sha512/size.
// The positional form runs url, expires_in, md5.
TEST(HubRecordsTest, ReadsTickets) {
  auto t = parse_ticket(R"({"url":"https://x/f","md5":"M"})");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->expires_in, 0u);
  EXPECT_EQ(t->name, "");
  EXPECT_FALSE(t->sha1 || t->sha512 || t->size);
  auto a = parse_ticket(R"(["https://x/f", 60, "M"])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->url, "https://x/f");
  EXPECT_EQ(a->expires_in, 60u);
  EXPECT_EQ(a->md5, "M");
  // A two-element array is too short even to reach `md5`, so its length is reported against the
  // seven-element form.
  for (auto [body, start] : {std::pair{R"({"url":"u"})", "missing field `md5`"},
                             std::pair{R"(["u", 1])", "invalid length 2, expected struct Ticket with 7 elements"},
                             std::pair{R"({"url":"u","md5":"m"} x)", "trailing characters"}}) {
    auto r = parse_ticket(body);
    ASSERT_FALSE(r) << body;
    EXPECT_TRUE(r.error().starts_with(start)) << r.error();
  }
}

// `bedrock` accepts `min_engine` as well as `minEngine` and always writes `minEngine`. Writing
// adds `external: null` and defaults for `script`, `kind`, `uuids` and `deps`. A missing `compat`
// becomes `""`. Unknown members such as `junk` and `zzz` vanish.
TEST(HubRecordsTest, ReadsBedrockHitsAndWritesTheDetailsBack) {
  auto r = deserialize_raw_search(
      R"({"total":2,"hits":[{"bedrock":{"min_engine":"1.19.0","experimental":true,"zzz":[]},"compat":"ok",)"
      R"("id":"a:1","sub":"www","type":"bedrock-world","title":"W","junk":{}},)"
      R"({"id":"a:2","sub":"www","type":"bedrock-pack","title":"P","bedrock":null}]})");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->hits.size(), 2u);
  EXPECT_EQ(r->hits[0].bedrock->minEngine, "1.19.0");
  EXPECT_EQ(r->hits[0].compat, "ok");
  EXPECT_FALSE(r->hits[1].bedrock);
  const std::string out = serialize_raw_search(*r);
  EXPECT_TRUE(out.starts_with(R"({"total":2,"hits":[{"id":"a:1","sub":"www","type":"bedrock-world","title":"W",)"))
      << out;
  EXPECT_TRUE(out.contains(
      R"("external":null,"bedrock":{"minEngine":"1.19.0","experimental":true,"script":false,"kind":null,)"
      R"("uuids":[],"deps":[]},"compat":"ok"})"))
      << out;
  EXPECT_TRUE(out.ends_with(R"("external":null,"bedrock":null,"compat":""}]})")) << out;
  EXPECT_FALSE(out.contains("junk"));

  // A raw search may also be `[total]` or `[total, hits]`.
  for (auto [body, total] : {std::pair{R"({"total":5})", 5}, std::pair{"[7]", 7}, std::pair{"[7,[]]", 7}}) {
    auto ok = deserialize_raw_search(body);
    ASSERT_TRUE(ok) << body << ok.error();
    EXPECT_EQ(ok->total, static_cast<std::uint64_t>(total));
  }
  // Bedrock details can be positional too; the second element sets `experimental`.
  auto meta = deserialize_raw_search(R"({"hits":[{"id":"a","sub":"s","type":"t","title":"T","bedrock":["1.2.3",true]}]})");
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_TRUE(meta->hits[0].bedrock->experimental);

  const std::string hit = R"("id":"a","sub":"s","type":"t","title":"T")";
  struct Case {
    std::string body, start;
  } bad[] = {
      {R"({"total":-1})", "invalid value: integer `-1`"},
      {"[1,[],3]", "invalid length 3"},
      {R"({"hits":[["a","s","t","T"]]})", "invalid type: sequence, expected struct BedrockHit"},
      {R"({"hits":[{"id":"a","sub":"s","type":"t"}]})", "missing field `title`"},
      {R"({"hits":[{)" + hit + R"(,"compat":null}]})", "invalid type: null, expected a string"},
      {R"({"hits":[{)" + hit + R"(,"compat":"a","compat":"b"}]})", "duplicate field `compat`"},
      {R"({"hits":[{)" + hit + R"(,"bedrock":{},"bedrock":{}}]})", "duplicate field `bedrock`"},
      {R"({"hits":[{)" + hit + R"(,"bedrock":{"minEngine":"1","min_engine":"2"}}]})", "duplicate field `minEngine`"},
      {R"({"hits":[{)" + hit + R"(,"bedrock":[null,false,false,null,[],[],7]}]})", "invalid length 7"},
      {R"({"hits":[{)" + hit + R"(,"bedrock":{"uuids":[1]}}]})", "invalid type: integer `1`, expected a string"},
      {R"({"hits":[{)" + hit + R"(,"bedrock":"x"}]})", "invalid type: string \"x\", expected struct BedrockMeta"},
      {"7", "invalid type: integer `7`, expected struct RawSearch"},
  };
  for (const auto& c : bad) {
    auto e = deserialize_raw_search(c.body);
    ASSERT_FALSE(e) << c.body;
    EXPECT_TRUE(e.error().starts_with(c.start)) << c.body << "\n" << e.error();
  }
}

}  // namespace
}  // namespace orv::content
