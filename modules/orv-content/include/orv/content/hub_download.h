// What a catalogue download is made of: the choice of an item's package
// file, the item's library folder name, the project and ticket requests, the
// checks on the ticket and the download order it gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/content/hub_client.h"
#include "orv/content/hub_files.h"
#include "orv/net/download.h"
#include "orv/net/error.h"

namespace orv::content {

// True when the name, ASCII letters lowered, ends in ".mcpack", ".mcaddon",
// ".mcworld", ".mctemplate" or ".zip".
bool is_package_name(const HubFile& file);

// Among the package files, the one ranked highest by: name not ending in
// ".zip", then `primary`, then `install`; the last one of equal rank. None
// when no file is a package.
std::optional<HubFile> pick_download_file(const std::vector<HubFile>& files);

// The text with every character but ASCII letters, digits and '-' replaced
// by one '_' (so it has as many characters as the text): an item id as one
// folder name. Different ids can give the same name ("cf:a.b", "cf:a/b").
std::string file_safe_name(std::string_view text);

// Exactly 32 hexadecimal digits, letters in either case.
bool is_file_id(std::string_view text);

// GET base + "/project/" + the id's path under a 4 s time-out, without the
// device header, read as a `HubProject` (Parse with `source` = the URL when it
// does not read; an empty `source_url` becomes the `url`). The id is checked
// first: Other "bad Orvanta id" with reason `badHubId`, and no request.
Result<HubProject> fetch_hub_project(const HubClient& client, std::string_view id);

// POST base + "/dl-ticket" with {"file":"<file id>"} as JSON and the device
// identity in `X-ORV-Device`, under a 10 s time-out, read as a `Ticket`
// (Parse with `source` = the URL when it does not read).
Result<Ticket> fetch_ticket(const HubClient& client, std::string_view file_id);

// The ticket must be for `file_id` (ASCII case aside): else Parse "download
// ticket is for a different file" with `want` and `got`. Its address must be
// https, or plain http to 127.0.0.1 itself (the URL is read, not its prefix
// compared): else Unsupported "download ticket URL is not https" with `md5`.
Status check_ticket(const Ticket& ticket, std::string_view file_id);

// The download of a checked ticket into `path` (one normalised name): the
// ticket's size and sha1, each falling back to the file's, the file id in
// lower case as md5, no sha512; redirects held to the ticket's own rule.
DownloadFile ticket_download(const Ticket& ticket, const HubFile& file, std::string path);

}  // namespace orv::content
