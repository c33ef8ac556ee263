/*
 * Downloads a catalogue item's package into its own library folder under the app data folder and
 * hands it to the package check. `download_item` runs its steps in order (project, file choice,
 * name and id checks, ticket, download) and stops at the first failure. `prepare_hub_package`
 * holds that folder's lock over the download and the check. A failed download is reported only
 * after the lock is released.
 */
#include "bodies/hub_prepare.h"

#include <filesystem>
#include <system_error>

#include "orv/content/hub_download.h"
#include "orv/content/hub_query.h"
#include "orv/net/safe_path.h"
#include "reports/auto_report.h"

namespace orv::app {

namespace fs = std::filesystem;

namespace {

// The downloaded file's path and the project's title, both handed on to the check.
struct Downloaded {
  fs::path path;
  std::string title;
};

AppError no_package_file(const std::string& id) {
  auto e = error_new(ErrorKind::NotFound,
                     "this item has no Bedrock package file in the Orvanta catalog");
  return with_reason(with_detail(std::move(e), "id", id), "hubNoFile");
}

// The package's file name as it may reach the disk: one safe component. The
// ticket's own `name` never does.
Result<std::string> package_file_name(const content::HubFile& file) {
  // The catalogue's name is checked first, then reduced to one safe relative component.
  auto name = content::check_file_name(file.name);
  if (!name) return fail(std::move(name.error()));
  return safe_relative_path(*name);
}

// Every step that files a report when it fails; the project request checks the id first.
Result<Downloaded> download_item(const content::HubClient& client, const fs::path& folder,
                                 const std::string& id) {
  auto project = content::fetch_hub_project(client, id);
  if (!project) return fail(std::move(project.error()));
  auto chosen = content::pick_download_file(project->files);
  // A project with no suitable file is refused as hubNoFile, carrying the item id.
  if (!chosen) return fail(no_package_file(id));
  auto name = package_file_name(*chosen);
  if (!name) return fail(std::move(name.error()));
  // The md5 serves as the ticket request's id, so it must pass as a file id before any request
  // uses it.
  if (!content::is_file_id(chosen->md5))
    return fail(with_detail(error_new(ErrorKind::Other, "bad file id"), "id", chosen->md5));

  auto ticket = content::fetch_ticket(client, chosen->md5);
  if (!ticket) return fail(std::move(ticket.error()));
  // The ticket must match the chosen file's md5 before it drives the download.
  if (auto checked = content::check_ticket(*ticket, chosen->md5); !checked)
    return fail(std::move(checked.error()));

  std::error_code ec;
  // The library folder is made first; its error names the folder.
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error(ec, folder));
  // A single download, built from the ticket, the chosen file and the safe name.
  auto done = download_files(client.net, folder,
                             {content::ticket_download(*ticket, *chosen, *name)}, std::nullopt, 0);
  if (!done) return fail(std::move(done.error()));
  // The path joins the folder and the safe name; the title is moved out of the project.
  return Downloaded{push_relative(folder, *name), std::move(project->item.title)};
}

}  // namespace

Result<PackageCheck> prepare_hub_package(const AppState& state, Runtime& runtime, const std::string& id) {
  auto client = state.shared_hub_client();
  if (!client) return fail(std::move(client.error()));
  // One safe name keys both the folder and its lock, so each id maps to one folder and one lock.
  const std::string folder_name = content::file_safe_name(id);
  const fs::path folder = state.data_dir / "library" / folder_name;

  const auto lock = state.library_folder_lock(folder_name);
  // Held through the download and, on success, through the check below, so preparations of one
  // folder take turns.
  std::unique_lock hold(*lock);
  auto downloaded = download_item(*client, folder, id);
  if (!downloaded) {
    // Released before reporting, so other preparations of this folder need not wait for the
    // report.
    hold.unlock();
    auto_report_failure(state, runtime, kInstallFailKind, downloaded.error());
    return fail(std::move(downloaded.error()));
  }
  // Still under the lock; the source is "hub:" followed by the id as given.
  return hub_prepare_blocking(state, downloaded->path.string(), std::move(downloaded->title),
                              "hub:" + id);
}

}  // namespace orv::app
