// The JSON forms of the world records sent to the page.
#include "orv/bedrock/worlds.h"

namespace orv::bedrock {

// Chosen by overload on json::Tag<WorldInfo>, so the JSON code finds the record from the type
// alone. The record is a function-local static built on the first call, and every later call
// returns a reference to that same object.
const json::Record<WorldInfo>& json_record(json::Tag<WorldInfo>) {
  using W = WorldInfo;
  using json::field;
  // id, dir, name and size are set on every WorldInfo that read_world returns, so they are
  // required. icon, the level.dat values and broken stay unset when read_world finds no icon,
  // fails to read level.dat or reads it without trouble, so they are optional.
  static const json::Record<W> r{
      "WorldInfo",
      {field("id", &W::id, json::required), field("dir", &W::dir, json::required),
       field("name", &W::name, json::required), field("icon", &W::icon, json::optional),
       field("gameType", &W::gameType, json::optional), field("seed", &W::seed, json::optional),
       field("lastPlayed", &W::lastPlayed, json::optional), field("version", &W::version, json::optional),
       field("size", &W::size, json::required), field("experiments", &W::experiments, json::required),
       field("broken", &W::broken, json::optional)}};
  return r;
}

const json::Record<BackupInfo>& json_record(json::Tag<BackupInfo>) {
  using B = BackupInfo;
  using json::field;
  // Every field is required because list_backups fills all four for each backup it keeps. modified
  // is 0 for a time at or before the epoch.
  static const json::Record<B> r{"BackupInfo",
                                 {field("path", &B::path, json::required), field("file", &B::file, json::required),
                                  field("size", &B::size, json::required),
                                  field("modified", &B::modified, json::required)}};
  return r;
}

const json::Record<WorldsList>& json_record(json::Tag<WorldsList>) {
  using L = WorldsList;
  using json::field;
  // The worlds and backups lists are required even when they are empty.
  static const json::Record<L> r{"WorldsList",
                                 {field("dir", &L::dir, json::optional), field("worlds", &L::worlds, json::required),
                                  field("backups", &L::backups, json::required)}};
  return r;
}

}  // namespace orv::bedrock
