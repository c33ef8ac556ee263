// The catalogue's project reply with the item's files, and the download
// ticket. Only read, never written to the page.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orv/content/catalogue_value.h"
#include "orv/content/hub_records.h"

namespace orv::content {

// One dependency, from either of the catalogue's two forms.
struct HubDep {
  std::optional<std::string> modid;
  std::string kind;
  std::optional<std::string> project;
  std::optional<std::string> range;
  std::optional<std::string> scope;
};

// The short form: a plain string naming a required dependency.
HubDep dep_from_short(std::string text);

struct ByLoader {
  std::vector<std::string> mc;
  std::optional<bool> verified;
  std::vector<HubDep> deps;
};

struct CfRef {
  std::uint32_t projectId = 0;
  std::uint32_t fileId = 0;
};

struct MrRef {
  std::string projectId;
  std::string versionId;
};

struct HubFile {
  std::string md5;
  std::string name;
  std::optional<std::string> sha1;
  std::optional<std::string> sha512;
  std::optional<std::uint64_t> size;
  bool primary = false;
  bool install = false;
  bool verified = false;
  std::vector<std::string> mc;
  std::vector<std::string> loaders;
  std::optional<std::string> kind;
  std::optional<std::string> modid;
  std::optional<std::string> version;
  std::optional<std::string> label;
  std::vector<HubDep> deps;
  std::optional<std::map<std::string, ByLoader>> by_loader;  // a repeated key keeps its last value
  bool version_not_verified = false;
  std::optional<std::uint64_t> murmur2;
  std::optional<CfRef> cf;
  std::optional<MrRef> mr;
};

// The item (its members at the project's own top level) and its files.
struct HubProject {
  HubItem item;
  std::vector<HubFile> files;
};

struct Ticket {
  std::string url;
  std::uint64_t expires_in = 0;
  std::string md5;
  std::optional<std::string> sha1;
  std::optional<std::string> sha512;
  std::optional<std::uint64_t> size;
  std::string name;
};

// Both read under the catalogue's body rules; the error is the reader's text
// with the line and column of the fault.
std::expected<HubProject, std::string> parse_hub_project(std::string_view body);
std::expected<Ticket, std::string> parse_ticket(std::string_view body);

}  // namespace orv::content

ORV_CATALOGUE_VALUE(orv::content::HubDep)
ORV_CATALOGUE_VALUE(orv::content::ByLoader)
ORV_CATALOGUE_VALUE(orv::content::CfRef)
ORV_CATALOGUE_VALUE(orv::content::MrRef)
ORV_CATALOGUE_VALUE(orv::content::HubFile)
ORV_CATALOGUE_VALUE(orv::content::HubProject)
ORV_CATALOGUE_VALUE(orv::content::Ticket)
