/*
 * Chooses which catalogue file to download, fetches an item's project record and a download
 * ticket, and turns a ticket into a download description. check_ticket compares the ticket's md5
 * with the requested file id and tests its URL. ticket_download takes the ticket's URL as given
 * and checks nothing itself. Project and ticket requests both go through hub_send_checked, so they
 * share its error mapping.
 */
#include "orv/content/hub_download.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <tuple>

#include "orv/content/hub_query.h"
#include "orv/net/text.h"

namespace orv::content {

namespace {

// Only names with one of these endings, in any case, are download candidates.
constexpr std::array<std::string_view, 5> kPackageEndings{".mcpack", ".mcaddon", ".mcworld",
                                                          ".mctemplate", ".zip"};

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool safe_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Higher ranks first: a package that is not a plain zip, then the catalogue's
// own marks.
std::tuple<bool, bool, bool> rank(const HubFile& file) {
  // Tuples compare left to right. A ".mcpack" therefore outranks a primary ".zip", and between two
  // packages of the same kind, primary and then install decide.
  return {!text::ascii_lower(file.name).ends_with(".zip"), file.primary, file.install};
}

}  // namespace

bool is_package_name(const HubFile& file) {
  const auto name = text::ascii_lower(file.name);
  for (auto ending : kPackageEndings)
    if (name.ends_with(ending)) return true;
  return false;
}

std::optional<HubFile> pick_download_file(const std::vector<HubFile>& files) {
  const HubFile* best = nullptr;
  for (const auto& file : files) {
    if (!is_package_name(file)) continue;
    // Because of '>=', on a full tie the later file in the list wins. An empty list, or one with
    // no package names, gives nullopt.
    if (!best || rank(file) >= rank(*best)) best = &file;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string file_safe_name(std::string_view text) {
  std::string out;
  // Each decoded code point that is not an ASCII letter, digit or '-' becomes one '_'. For
  // example, "Ünïcode pack" gives "_n_code_pack", with one underscore per code point rather than
  // per byte.
  for (char32_t c : text::decode(text)) out += safe_name_char(c) ? static_cast<char>(c) : '_';
  return out;
}

// Exactly 32 hex digits in either case, the length of an MD5 digest written in hex.
bool is_file_id(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, hex_digit);
}

Result<HubProject> fetch_hub_project(const HubClient& client, std::string_view id) {
  // The id is checked before it goes into the path, so hub_id_path leaves it as it is.
  if (auto valid = validate_hub_id(id); !valid) return fail(std::move(valid.error()));
  HttpRequest request;
  request.url = client.base + "/project/" + hub_id_path(id);
  auto body = hub_send_checked(client, request, std::chrono::seconds(4));
  if (!body) return fail(std::move(body.error()));
  auto project = parse_hub_project(*body);
  if (!project) return fail(parse_error_string_source(project.error(), request.url));
  if (project->item.source_url.empty()) project->item.source_url = project->item.url;
  return std::move(*project);
}

Result<Ticket> fetch_ticket(const HubClient& client, std::string_view file_id) {
  HttpRequest request;
  request.method = "POST";
  request.url = client.base + "/dl-ticket";
  // Every ticket request carries the device id, and it gets 10 s against the 4 s of a lookup.
  request.headers = {{"Content-Type", "application/json"}, {"X-ORV-Device", client.device}};
  request.body = nlohmann::json{{"file", std::string(file_id)}}.dump();
  auto body = hub_send_checked(client, request, std::chrono::seconds(10));
  if (!body) return fail(std::move(body.error()));
  auto ticket = parse_ticket(*body);
  if (!ticket) return fail(parse_error_string_source(ticket.error(), request.url));
  return std::move(*ticket);
}

Status check_ticket(const Ticket& ticket, std::string_view file_id) {
  // Case is ignored, so an upper-case md5 in the ticket still matches a lower-case file id.
  if (!text::iequals_ascii(ticket.md5, file_id)) {
    auto e = error_new(ErrorKind::Parse, "download ticket is for a different file");
    return fail(with_detail(with_detail(std::move(e), "want", file_id), "got", ticket.md5));
  }
  // Read as a URL: a plain prefix test would let "http://127.0.0.1.evil.example/" through.
  if (!https_or_loopback_url(ticket.url))
    return fail(with_detail(error_new(ErrorKind::Unsupported, "download ticket URL is not https"),
                            "md5", file_id));
  return {};
}

DownloadFile ticket_download(const Ticket& ticket, const HubFile& file, std::string path) {
  DownloadFile out;
  out.path = std::move(path);
  out.urls = {ticket.url};
  // The ticket's size and sha1 win when set, and the file's own values are used otherwise. The md5
  // always comes from the file, lower-cased, and redirects are limited to https.
  out.size = ticket.size ? ticket.size : file.size;
  out.digests.sha1 = ticket.sha1 ? ticket.sha1 : file.sha1;
  out.digests.md5 = text::ascii_lower(file.md5);
  out.https_redirects_only = true;
  return out;
}

}  // namespace orv::content
