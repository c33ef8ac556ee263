// The packs installed in the game's pack folders, and uninstalling one.
#include "orv/bedrock/packs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "orv/bedrock/detection.h"
#include "orv/bedrock/archive.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/install.h"
#include "orv/bedrock/json_path.h"
#include "orv/bedrock/platform/platform.h"
#include "orv/net/file_read.h"
#include "orv/net/text.h"
#include "support/folder_turns.h"

namespace orv::bedrock {

namespace {

constexpr std::array<PackFolder, 7> kPackFolders = {{
    {"resource_packs", PackKind::Resources, false},
    {"behavior_packs", PackKind::Behavior, false},
    {"skin_packs", PackKind::SkinPack, false},
    {"world_templates", PackKind::WorldTemplate, false},
    {"development_resource_packs", PackKind::Resources, true},
    {"development_behavior_packs", PackKind::Behavior, true},
    {"development_skin_packs", PackKind::SkinPack, true},
}};

// The manifest of a pack folder below `dirfd`, as much of it as any manifest
// reader takes; nothing when it is no regular file or cannot be read. Opened
// without blocking: a named pipe in a manifest's place would otherwise hold
// the listing until something wrote to it.
std::optional<std::string> read_manifest_at(int dirfd, const std::string& rel) {
  int fd = ::openat(dirfd, rel.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto bytes = read_open_file_head(fd, rel, kManifestCap)) out = std::move(*bytes);
  }
  ::close(fd);
  return out;
}

bool is_file_at(int dirfd, const std::string& rel) {
  struct stat st{};
  return ::fstatat(dirfd, rel.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

void fill_from_manifest(InstalledPack& p, std::optional<std::string> bytes, const std::string& manifest_path) {
  if (!bytes) {
    p.broken = "no manifest.json";
    p.name = p.folder;
    return;
  }
  auto manifest = parse_manifest(*bytes, text::lossy(manifest_path));
  if (!manifest) {
    p.broken = manifest.error().message;
    p.name = p.folder;
    return;
  }
  p.uuid = std::move(manifest->uuid);
  p.version = std::move(manifest->version);
  p.name = manifest->name.empty() ? p.folder : std::move(manifest->name);
  p.description = std::move(manifest->description);
  p.min_engine = std::move(manifest->min_engine_version);
  p.has_script = has_script(*manifest);
  p.experimental = is_experimental(*manifest);
}

// One pack folder `name` of a location listed through `dirfd`.
InstalledPack read_pack(int dirfd, const fs::path& location_dir, const std::string& name,
                        const PackFolder& location) {
  InstalledPack p;
  p.dir = location_dir / name;
  p.folder = text::lossy(name);
  p.location = std::string(location.name);
  p.kind = location.kind;
  p.development = location.development;
  if (is_file_at(dirfd, name + "/pack_icon.png")) p.icon = p.dir / "pack_icon.png";
  // The manifest's path as text, joined by hand: only an error message reads it.
  auto manifest_path = p.dir.native() + "/manifest.json";
  auto bytes = read_manifest_at(dirfd, name + "/manifest.json");
  if (!bytes) {
    // Only a pack without the exact name pays for a look at the whole folder.
    auto other = pack_manifest_path(p.dir);
    if (other.filename() != "manifest.json") {
      manifest_path = other.native();
      bytes = read_manifest_at(dirfd, manifest_path);
    }
  }
  fill_from_manifest(p, std::move(bytes), manifest_path);
  return p;
}

// A real folder (never a link), by the listing's type when it gives one.
bool is_plain_folder(int dirfd, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st{};
  return ::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// One pack location, open, with the names of the pack folders it lists.
struct Listing {
  const PackFolder* location = nullptr;
  fs::path dir;
  std::unique_ptr<DIR, int (*)(DIR*)> handle{nullptr, ::closedir};
  std::vector<std::string> names;
};

// The pack folders of one location; nothing when it cannot be listed.
std::optional<Listing> list_location(const fs::path& data, const PackFolder& location) {
  Listing l;
  l.location = &location;
  l.dir = data / location.name;
  l.handle.reset(::opendir(l.dir.c_str()));
  if (!l.handle) return std::nullopt;
  const int dirfd = ::dirfd(l.handle.get());
  while (const dirent* e = ::readdir(l.handle.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || name.starts_with(".orvb-")) continue;
    if (!is_plain_folder(dirfd, e)) continue;  // links and files are not packs
    l.names.emplace_back(name);
  }
  return l;
}

// Full Unicode lower-casing, for the listing's order: the root locale's
// mappings, so the order does not change with the user's language (a Turkish
// locale would lower "I" to a dotless i). Plain ASCII, the usual case, has
// only A to Z to map and skips the conversion to UTF-16 and back.
std::string lower_name(const std::string& name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return text::ascii_lower(name);
  std::string out;
  icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Puts `items[order[i]]` at position i for every i, moving each record once
// within its own storage (`order` is used up).
template <class T>
void permute_in_place(std::vector<T>& items, std::vector<std::size_t>& order) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (order[i] == i) continue;
    T held = std::move(items[i]);
    std::size_t j = i;
    while (order[j] != i) {
      const std::size_t from = order[j];
      items[j] = std::move(items[from]);
      order[j] = j;
      j = from;
    }
    items[j] = std::move(held);
    order[j] = j;
  }
}

AppError not_pack_folder(std::string_view location, std::string_view folder) {
  auto e = error_new(ErrorKind::UnsafePath, "not a pack folder");
  e = with_detail(std::move(e), "location", location);
  e = with_detail(std::move(e), "folder", folder);
  return with_reason(std::move(e), "notPackFolder");
}

bool is_plain_folder_name(std::string_view folder) {
  return !folder.empty() && folder != "." && folder != ".." && folder.find('/') == std::string_view::npos &&
         folder.find('\\') == std::string_view::npos;
}

}  // namespace

std::span<const PackFolder> pack_folders() { return kPackFolders; }

fs::path pack_manifest_path(const fs::path& pack_dir) {
  return system_platform().find_entry_nocase(pack_dir, "manifest.json").value_or(pack_dir / "manifest.json");
}

std::optional<PackFolder> pack_folder_named(std::string_view location) {
  for (const auto& f : kPackFolders)
    if (f.name == location) return f;
  return std::nullopt;
}

std::vector<InstalledPack> scan_installed_packs(const fs::path& data) {
  // Every location is listed before any pack is read, so the records are
  // built once, in place, in storage of the final size: a thousand of them
  // come to half a megabyte, and growing (then copying to sort) that much
  // touches fresh pages that cost more than reading the manifests.
  std::vector<Listing> listings;
  std::size_t count = 0;
  for (const auto& location : kPackFolders) {
    if (auto l = list_location(data, location)) {
      count += l->names.size();
      listings.push_back(std::move(*l));
    }
  }
  std::vector<InstalledPack> packs;
  packs.reserve(count);
  for (const auto& l : listings) {
    const int dirfd = ::dirfd(l.handle.get());
    for (const auto& name : l.names) packs.push_back(read_pack(dirfd, l.dir, name, *l.location));
  }

  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(packs.size());
  for (std::size_t i = 0; i < packs.size(); ++i) keys.emplace_back(lower_name(packs[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return packs[a.second].location < packs[b.second].location;
  });
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const auto& k : keys) order.push_back(k.second);
  permute_in_place(packs, order);
  return packs;
}

namespace {

// The pack folder's move into the trash, in the location's turn (held by the caller).
Result<fs::path> move_pack_to_trash(const fs::path& parent, std::string_view folder,
                                    const fs::path& trash, const Platform& platform) {
  auto pack = parent / folder;
  // A link is not a pack folder: moving it would take its target's place in
  // the trash, and resolving it could point anywhere.
  std::error_code ec;
  auto status = fs::symlink_status(pack, ec);
  if (ec || !fs::is_directory(status) || !is_strictly_inside(parent, pack)) {
    auto e = with_detail_path(error_new(ErrorKind::NotFound, "pack folder not found"), "path", pack);
    return fail(with_reason(std::move(e), "packNotFound"));
  }
  return move_aside(pack, trash, platform);
}

}  // namespace

Result<fs::path> uninstall_pack_folder(const fs::path& data, std::string_view location,
                                       std::string_view folder, const fs::path& trash,
                                       const Platform& platform) {
  if (!pack_folder_named(location) || !is_plain_folder_name(folder))
    return fail(not_pack_folder(location, folder));
  auto parent = data / location;
  FolderTurns turn({parent});
  return move_pack_to_trash(parent, folder, trash, platform);
}

Result<fs::path> uninstall_pack(const InstallPaths& paths, std::string_view location,
                                std::string_view folder, const Platform& platform) {
  if (!pack_folder_named(location) || !is_plain_folder_name(folder))
    return fail(not_pack_folder(location, folder));
  // An install cut short may have left this very folder, or its rows,
  // behind; one into other folders is left for a recovery over them all.
  auto recovered =
      recover_installs({paths.ledger, paths.trash, install_folders(paths), false}, platform);
  if (recovered.failure) return fail(std::move(*recovered.failure));
  auto parent = paths.data / location;
  FolderTurns turn({parent});
  auto moved = move_pack_to_trash(parent, folder, paths.trash, platform);
  if (!moved) return moved;
  if (auto dropped = remove_ledger_entries(paths.ledger, location, folder); !dropped)
    return fail(std::move(dropped.error()));
  return moved;
}

std::uint64_t count_subfolders(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_temp_folder_name(it->path().filename().native())) continue;
    std::error_code entry_ec;
    if (it->is_directory(entry_ec) && !entry_ec) ++count;
  }
  return count;
}

const json::Record<InstalledPack>& json_record(json::Tag<InstalledPack>) {
  static const json::Record<InstalledPack> r{"InstalledPack",
                                             {json::field("dir", &InstalledPack::dir, json::required),
                                              json::field("folder", &InstalledPack::folder, json::required),
                                              json::field("location", &InstalledPack::location, json::required),
                                              json::field("kind", &InstalledPack::kind, json::required),
                                              json::field("development", &InstalledPack::development, json::required),
                                              json::field("uuid", &InstalledPack::uuid, json::required),
                                              json::field("version", &InstalledPack::version, json::required),
                                              json::field("name", &InstalledPack::name, json::required),
                                              json::field("description", &InstalledPack::description, json::required),
                                              json::field("minEngine", &InstalledPack::min_engine, json::optional),
                                              json::field("hasScript", &InstalledPack::has_script, json::required),
                                              json::field("experimental", &InstalledPack::experimental, json::required),
                                              json::field("icon", &InstalledPack::icon, json::optional),
                                              json::field("broken", &InstalledPack::broken, json::optional)}};
  return r;
}

}  // namespace orv::bedrock

namespace orv::json {

Ordered Value<bedrock::PackRow>::write(const bedrock::PackRow& v) {
  Ordered out = write_value(v.pack);
  out["managed"] = v.managed ? Ordered(*v.managed) : Ordered(nullptr);
  return out;
}

}  // namespace orv::json
