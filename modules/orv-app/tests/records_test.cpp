/*
 * Checks how application errors and result records become compact JSON. Every error kind maps to a
 * camel-case code. The reason and the details land in a context object whose keys come out sorted,
 * and an error answer carries exactly that JSON. Record structs write their fields in declaration
 * order, with absent optionals as null. A path check tells UTF-8 strings from ones that hold a
 * stray byte.
 */
#include <gtest/gtest.h>

#include "orv/app/answer.h"
#include "orv/app/records.h"

namespace orv::app {
namespace {

TEST(ErrorRecordTest, CodeIsTheCamelCaseKindAndContextIsSorted) {
  const std::pair<ErrorKind, const char*> kinds[] = {
      {ErrorKind::Network, "network"},       {ErrorKind::Http, "http"},
      {ErrorKind::HashMismatch, "hashMismatch"}, {ErrorKind::SizeMismatch, "sizeMismatch"},
      {ErrorKind::Io, "io"},                 {ErrorKind::Parse, "parse"},
      {ErrorKind::UnsafePath, "unsafePath"}, {ErrorKind::NotFound, "notFound"},
      {ErrorKind::Unsupported, "unsupported"}, {ErrorKind::Offline, "offline"},
      {ErrorKind::Process, "process"},       {ErrorKind::Database, "database"},
      {ErrorKind::Other, "other"},
  };
  for (auto [kind, code] : kinds)
    EXPECT_EQ(error_record_json(error_new(kind, "m")),
              std::string(R"({"code":")") + code + R"(","message":"m","context":{}})");

  AppError e = error_new(ErrorKind::NotFound, "folder not found");
  e = with_reason(std::move(e), "folderNotFound");
  // The quotes in the value must come out escaped. "path" comes before "reason" in the expected
  // output although it was added second, because context keys are sorted.
  e = with_detail(std::move(e), "path", "/x/\"y\"");
  EXPECT_EQ(error_record_json(e),
            R"({"code":"notFound","message":"folder not found","context":{"path":"/x/\"y\"","reason":"folderNotFound"}})");
  EXPECT_EQ(error_answer(e), (Answer{Answer::Kind::Error, error_record_json(e)}));
}

TEST(RecordsTest, KeysInDeclarationOrderAndNullForAbsentValues) {
  EXPECT_EQ(json::write_compact(AppInfo{"orvanta Bedrock", "0.2.0", "/home/u/.local/share/ORMBedrock"}),
            R"({"productName":"orvanta Bedrock","version":"0.2.0","dataDir":"/home/u/.local/share/ORMBedrock"})");
  EXPECT_EQ(json::write_compact(Places{"/d/com.mojang", std::nullopt}),
            R"({"packsRoot":"/d/com.mojang","worldsDir":null})");
  // Only the channel is set. The assertions pin the start and the end of the output, so the
  // content of the nested detection object is left free.
  DetectResult detect;
  detect.channel = orv::bedrock::Channel::Preview;
  const std::string written = json::write_compact(detect);
  EXPECT_TRUE(written.starts_with(R"({"detection":{)")) << written;
  EXPECT_TRUE(written.ends_with(R"("places":{"packsRoot":null,"worldsDir":null},"gameRunning":false,"channel":"preview"})"))
      << written;
  EXPECT_EQ(json::write_compact(AppUpdateStatus{"upToDate", "0.2.0", std::nullopt, std::nullopt, 42, std::nullopt,
                                                std::nullopt}),
            R"({"state":"upToDate","current":"0.2.0","latest":null,"rollout":null,"bucket":42,"notes":null,"error":null})");
}

TEST(RecordsTest, PathsThatAreNotUtf8AreRecognised) {
  EXPECT_TRUE(path_is_utf8("/tmp/ünïcode"));
  // The byte 0xff never occurs in UTF-8, so one such byte is enough to fail the check.
  EXPECT_FALSE(path_is_utf8(std::string("/tmp/bad\xff")));
}

}  // namespace
}  // namespace orv::app
