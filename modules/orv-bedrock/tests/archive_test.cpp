/*
 * Tests the archive code: how entry names are sanitized, how archive kinds follow extensions, the
 * limits a scan sets on declared sizes and entry counts, the refusal of crafted or non-regular
 * packages, what a scan finds, and how extraction writes the entries below a prefix. Each package
 * is built in a temporary folder by write_zip from ZipEntry values, whose declared sizes, flags
 * and modes can differ from their data. Most tests run a table of cases through one loop and label
 * each assertion, so a failure names its case.
 */
#include "orv/bedrock/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

#include "orv_testing/planted.h"
#include "orv_testing/temp_dir.h"
#include "support/zip_builder.h"

namespace orv::bedrock {
namespace {

using orv::testing::deflated;
using orv::testing::folder;
using orv::testing::manifest_json;
using orv::testing::read_file;
using orv::testing::stored;
using orv::testing::TempDir;
using orv::testing::write_file;
using orv::testing::write_zip;
using orv::testing::ZipEntry;

// Two fixed UUIDs keep the manifests in one package apart.
constexpr const char* kUuidA = "aaaaaaaa-0000-0000-0000-000000000001";
constexpr const char* kUuidB = "bbbbbbbb-0000-0000-0000-000000000002";

// An entry whose declared sizes are made up; the scan never reads its data,
// so the archive need not hold it.
ZipEntry declared(std::string name, std::uint64_t size, std::uint64_t comp) {
  // Method 8 is deflate. With no data, only the central directory's declared sizes matter to the
  // scan.
  ZipEntry e;
  e.name = std::move(name);
  e.method = 8;
  e.size = size;
  e.comp_size = comp;
  return e;
}

// Drops the value so that operations with different result types fit in one table of Status
// functions.
template <class T>
Status status_of(Result<T> r) {
  if (!r) return fail(std::move(r.error()));
  return {};
}

// Gives sorted paths relative to root, with a trailing slash on folders, so two trees compare as
// vectors. On any iteration error it stops and returns what it has, so a missing root gives an
// empty list.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(fs::relative(it->path(), root).generic_string() + (it->is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// A case with a message must be refused with UnsafePath. Without one, the result is either the
// normalized name or nothing, which means the entry is skipped. Backslashes become slashes, "."
// and empty segments drop out, and a trailing slash survives to mark a folder. The last case,
// "../C:x", gets the drive message, so the colon check comes before the ".." check.
TEST(SanitizeEntryPath, Cases) {
  struct Case {
    const char* name;
    std::optional<std::string> result;  // nothing: skipped
    const char* message;                // set: refused with this message
  } cases[] = {
      {"a/b", "a/b", nullptr},
      {"./a", "a", nullptr},
      {"a//b", "a/b", nullptr},
      {"a\\b\\", "a/b/", nullptr},
      {"./a//b/", "a/b/", nullptr},
      {"a/./b/", "a/b/", nullptr},
      {"pack\\manifest.json", "pack/manifest.json", nullptr},
      {"", std::nullopt, nullptr},
      {".", std::nullopt, nullptr},
      {"./", std::nullopt, nullptr},
      {"/x", std::nullopt, "archive has an absolute or drive path"},
      {"\\x", std::nullopt, "archive has an absolute or drive path"},
      {"C:/x", std::nullopt, "archive has an absolute or drive path"},
      {"a:b", std::nullopt, "archive has an absolute or drive path"},
      {"a/../b", std::nullopt, "archive tries to write outside its folder"},
      {"..", std::nullopt, "archive tries to write outside its folder"},
      {"..\\evil", std::nullopt, "archive tries to write outside its folder"},
      {"../C:x", std::nullopt, "archive has an absolute or drive path"},  // drive checked first
  };
  for (const auto& c : cases) {
    auto r = sanitize_entry_path(c.name);
    if (c.message) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, ErrorKind::UnsafePath);
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_EQ(r.error().detail("entry"), c.name);
      EXPECT_EQ(r.error().reason(), "unsafePath");
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, c.result) << c.name;
    }
  }
  // The explicit length keeps the NUL inside the view. Such a name is refused with the
  // absolute-path message.
  auto nul = sanitize_entry_path(std::string_view("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "archive has an absolute or drive path");
}

// Matching ignores case and looks only at the last extension. A name that is only an extension, or
// has none, is Other. The last line checks the JSON spelling of a kind.
TEST(ArchiveKindOf, ByExtension) {
  EXPECT_EQ(archive_kind_of("x/Pack.MCPACK"), ArchiveKind::McPack);
  EXPECT_EQ(archive_kind_of("a.mcaddon"), ArchiveKind::McAddon);
  EXPECT_EQ(archive_kind_of("a.b.mcworld"), ArchiveKind::McWorld);
  EXPECT_EQ(archive_kind_of("a.mctemplate"), ArchiveKind::McTemplate);
  EXPECT_EQ(archive_kind_of("a.Zip"), ArchiveKind::Zip);
  EXPECT_EQ(archive_kind_of(".mcpack"), ArchiveKind::Other);
  EXPECT_EQ(archive_kind_of("mcpack"), ArchiveKind::Other);
  EXPECT_EQ(archive_kind_of("a.rar"), ArchiveKind::Other);
  EXPECT_EQ(json::write_compact(ArchiveKind::McTemplate), "\"mcTemplate\"");
}

// Each limit passes exactly at its boundary and fails one step past it.
TEST(ScanLimits, Boundaries) {
  // Derived from the cases below: an entry up to 8 MiB is never judged by its ratio. A larger
  // entry whose ratio passes 250 counts toward an allowance of 256 MiB. Any entry over 1 GiB
  // fails, and so does a package total over 3 GiB.
  TempDir tmp;
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kGiB = 1 << 30;
  static_assert(kHighRatioAllowance == 256 * kMiB);
  std::vector<ZipEntry> allowance_in_16;
  // 16 entries of 16 MiB fill the allowance exactly.
  for (int i = 0; i < 16; ++i) allowance_in_16.push_back(declared("z" + std::to_string(i), 16 * kMiB, 1));
  auto past_it_in_17 = allowance_in_16;
  // 8 MiB + 1 is one byte past the unjudged size, so this entry counts and passes the allowance by
  // that much; the error names it.
  past_it_in_17.push_back(declared("last", 8 * kMiB + 1, 1));
  // Entries up to 8 MiB are never judged by their ratio: 3 GiB of them pass.
  std::vector<ZipEntry> small_ones;
  // 384 × 8 MiB is exactly 3 GiB, the package total that still passes.
  for (int i = 0; i < 384; ++i) small_ones.push_back(declared("s" + std::to_string(i), 8 * kMiB, 1));
  // For the ratio cases: 250 × 2 MiB over 2 MiB passes, and so does one byte short of 251 × 2 MiB.
  // 251 × 2 MiB fails because, counted toward the allowance, 502 MiB is past 256 MiB. A declared
  // compressed size of 0 is still refused and is not divided by. The 1 GiB entry at ratio 250
  // passes, while kGiB + 1 fails even at a ratio near 1. The entry detail is the sanitized name,
  // "dir/big".
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
    const char* reason;  // nullptr: passes
    const char* entry;
  } cases[] = {
      {"8 MiB, 1 byte compressed", {declared("a", 8 * kMiB, 1)}, nullptr, nullptr},
      {"ratio 254, within the allowance", {declared("a", 8 * kMiB + 1, 33000)}, nullptr, nullptr},
      {"highly compressed, the whole allowance", {declared("a", 256 * kMiB, 1)}, nullptr, nullptr},
      {"highly compressed, one byte past it", {declared("a", 256 * kMiB + 1, 1)}, "zipBomb", "a"},
      {"past it with 0 compressed", {declared("a", 256 * kMiB + 1, 0)}, "zipBomb", "a"},
      {"the allowance in 16 entries", allowance_in_16, nullptr, nullptr},
      {"past it in 17 entries", past_it_in_17, "zipBomb", "last"},
      {"3 GiB in entries of 8 MiB, 1 byte each", small_ones, nullptr, nullptr},
      {"ratio exactly 250", {declared("a", 250 * 2 * kMiB, 2 * kMiB)}, nullptr, nullptr},
      {"ratio 250 and a bit", {declared("a", 250 * 2 * kMiB + 2 * kMiB - 1, 2 * kMiB)}, nullptr, nullptr},
      {"ratio 251", {declared("a", 251 * 2 * kMiB, 2 * kMiB)}, "zipBomb", "a"},
      {"entry of 1 GiB", {declared("big", kGiB, kGiB / 250)}, nullptr, nullptr},
      {"entry over 1 GiB", {declared("dir\\big", kGiB + 1, kGiB)}, "zipBomb", "dir/big"},
      {"three of 1 GiB",
       {declared("a", kGiB, kGiB / 250), declared("b", kGiB, kGiB / 250), declared("c", kGiB, kGiB / 250)},
       nullptr,
       nullptr},
      {"three of 1 GiB and one byte",
       {declared("a", kGiB, kGiB / 250), declared("b", kGiB, kGiB / 250), declared("c", kGiB, kGiB / 250),
        stored("d", "x")},
       "zipBomb",
       nullptr},
  };
  // Every case rewrites the same file.
  for (const auto& c : cases) {
    auto path = tmp / "limits.zip";
    write_zip(path, c.entries);
    auto scan = scan_package(path);
    if (!c.reason) {
      EXPECT_TRUE(scan) << c.label << ": " << scan.error().message;
      continue;
    }
    ASSERT_FALSE(scan) << c.label;
    EXPECT_EQ(scan.error().kind, ErrorKind::Unsupported) << c.label;
    EXPECT_EQ(scan.error().reason(), c.reason) << c.label;
    // A case that names an entry blames one file. Without an entry, the package total is at fault
    // and the error has no entry detail.
    if (c.entry) {
      EXPECT_EQ(scan.error().message, "package contains a file that is too large to unpack safely");
      EXPECT_EQ(scan.error().detail("entry"), c.entry) << c.label;
    } else {
      EXPECT_EQ(scan.error().message, "package is too large to unpack safely");
      EXPECT_FALSE(scan.error().context.contains("entry"));
    }
  }
}

// Real files of zeros compress about a thousandfold; one of 16 MiB, as a
// world may hold, is no bomb.
TEST(ScanLimits, AFileOfZerosWithinTheAllowancePasses) {
  TempDir tmp;
  auto package = tmp / "zeros.mcworld";
  // 16 MiB of zeros deflates to a tiny entry with a huge ratio, but 16 MiB is within the 256 MiB
  // allowance.
  write_zip(package, {stored("level.dat", "x"), deflated("db/zeros", std::string(16 << 20, '\0'))});
  auto scan = scan_package(package);
  ASSERT_TRUE(scan) << scan.error().message;
  EXPECT_EQ(scan->worlds.size(), 1u);
  auto written = extract_prefix(package, "", tmp / "out");
  ASSERT_TRUE(written) << written.error().message;
  // The empty prefix writes every entry: 16 MiB of zeros plus the 1 byte of level.dat.
  EXPECT_EQ(*written, (16u << 20) + 1);
}

TEST(ScanLimits, EntryCount) {
  TempDir tmp;
  std::vector<ZipEntry> entries;
  // 60000 entries is the most a scan accepts; one more is refused, and the count detail is the
  // full total.
  for (int i = 0; i < 60000; ++i) entries.push_back(stored("f" + std::to_string(i), ""));
  write_zip(tmp / "max.zip", entries);
  EXPECT_TRUE(scan_package(tmp / "max.zip"));
  entries.push_back(stored("one-more", ""));
  write_zip(tmp / "over.zip", entries);
  auto over = scan_package(tmp / "over.zip");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::Unsupported);
  EXPECT_EQ(over.error().message, "package has too many files");
  EXPECT_EQ(over.error().detail("count"), "60001");
  EXPECT_EQ(over.error().reason(), "tooManyFiles");
}

// Crafted packages are refused with their reason code, and neither the scan
// nor an extraction writes anything outside the destination.
TEST(HostilePackages, RefusedWithReason) {
  TempDir tmp;
  ZipEntry nul_name = stored("pack/a?b", "x");
  // Index 6 is the '?' in "pack/a?b". It is replaced after construction because a NUL in the
  // literal would end the string.
  nul_name.name[6] = '\0';
  std::string truncated = orv::testing::build_zip({stored("manifest.json", manifest_json("P", kUuidA))});
  // Cutting a valid archive in half loses the central directory at its end, so it no longer reads
  // as a ZIP.
  truncated.resize(truncated.size() / 2);
  ZipEntry lying = deflated("pack/big.bin", std::string(200000, 'z'));
  // The declared size of 10 is far below the 200000 real bytes. The scan believes it, but
  // extraction counts what it writes and refuses.
  lying.size = 10;
  // 17 files of 16 MiB of zeros, each some 16 KiB, past what highly
  // compressed entries may declare in all; outside the folder unpacked below.
  const ZipEntry zeros = deflated("zeros/0", std::string(16 << 20, '\0'));
  // 17 × 16 MiB = 272 MiB, past the 256 MiB allowance. The entries sit under "zeros/", so an
  // extraction of "pack/" writes none of them and succeeds.
  std::vector<ZipEntry> bomb;
  for (int i = 0; i < 17; ++i) {
    bomb.push_back(zeros);
    bomb.back().name = "zeros/" + std::to_string(i);
  }
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
    std::string raw;  // used instead of entries when set
    ErrorKind kind;
    const char* reason;
    bool scan_fails;
    bool extract_fails = true;  // the declared ratio is the scan's check only
  } cases[] = {
      {"zip-slip", {stored("pack/a", "x"), stored("pack/../../evil", "x")}, "", ErrorKind::UnsafePath,
       "unsafePath", true},
      {"backslash slip", {stored("..\\evil", "x")}, "", ErrorKind::UnsafePath, "unsafePath", true},
      {"absolute", {stored("/tmp/evil", "x")}, "", ErrorKind::UnsafePath, "unsafePath", true},
      {"drive", {stored("C:\\evil", "x")}, "", ErrorKind::UnsafePath, "unsafePath", true},
      {"NUL in a name", {nul_name}, "", ErrorKind::UnsafePath, "unsafePath", true},
      {"ratio bomb", bomb, "", ErrorKind::Unsupported, "zipBomb", true, false},
      {"lying declared size", {lying}, "", ErrorKind::Unsupported, "zipBomb", false},
      {"truncated", {}, truncated, ErrorKind::Parse, "notZip", true},
      {"not a zip", {}, "this is a text file, not an archive", ErrorKind::Parse, "notZip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto package = tmp / "in" / "p.mcpack";
    // A raw string is written as is, for packages that write_zip cannot produce.
    if (c.raw.empty()) write_zip(package, c.entries);
    else write_file(package, c.raw);
    auto scan = scan_package(package);
    EXPECT_EQ(!scan, c.scan_fails);
    if (!scan) {
      EXPECT_EQ(scan.error().kind, c.kind);
      EXPECT_EQ(scan.error().reason(), c.reason);
    }
    auto dest = tmp / "out" / "dest";
    auto extracted = extract_prefix(package, "pack/", dest);
    // An extraction that succeeds has nothing more to check. Its output is cleared for the next
    // case.
    if (!c.extract_fails) {
      EXPECT_TRUE(extracted);
      fs::remove_all(tmp / "out");
      continue;
    }
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().kind, c.kind);
    EXPECT_EQ(extracted.error().reason(), c.reason);
    if (c.kind == ErrorKind::Parse) {
      EXPECT_EQ(extracted.error().detail("path"), package.string());
    }
    // Every path under out must begin with dest, so no entry reached a sibling folder.
    for (const auto& f : files_below(tmp / "out")) EXPECT_TRUE(f.starts_with("dest")) << f;
    // The slip name without "pack/" would land at out/dest/../../evil, which is tmp/evil.
    EXPECT_FALSE(fs::exists(tmp / "evil"));
    fs::remove_all(tmp / "out");
  }
  // A missing package is NotFound, unlike the Io refusal of a path that is not a regular file.
  auto missing = scan_package(tmp / "nope.mcpack");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

// A package path that leads to anything but a regular file is refused, and
// at once: a FIFO would hold an open until a writer came. Each operation that
// takes the path answers with the same refusal; a link to a regular package
// is a package like any other.
TEST(PackageFile, OnlyARegularFileIsAPackage) {
  TempDir tmp;
  const auto real = tmp / "real.mcpack";
  write_zip(real, {stored("pack/manifest.json", manifest_json("P", kUuidA))});
  const auto fifo = tmp / "fifo.mcpack";
  // A FIFO with no writer would block a plain open for reading.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(tmp / "folder.mcpack");
  fs::create_symlink(fifo, tmp / "to-fifo.mcpack");
  // A link to a character device whose reads never end.
  fs::create_symlink("/dev/zero", tmp / "to-zero.mcpack");
  fs::create_symlink(real, tmp / "to-real.mcpack");

  struct Op {
    const char* label;
    std::function<Status(const fs::path&)> run;
  };
  const Op ops[] = {
      {"require_package_file", [](const fs::path& p) { return require_package_file(p); }},
      {"open_package", [](const fs::path& p) { return status_of(open_package(p)); }},
      {"scan_package", [](const fs::path& p) { return status_of(scan_package(p)); }},
      {"extract_prefix",
       [&](const fs::path& p) { return status_of(extract_prefix(p, "pack/", tmp / "out")); }},
  };
  // Each path that is not a regular file is tried with every operation.
  for (const char* name : {"fifo.mcpack", "to-fifo.mcpack", "folder.mcpack", "to-zero.mcpack"}) {
    const auto at = tmp / name;
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(op.label) + " of " + name);
      auto r = orv::testing::unless_reading_held_by_fifo(fifo, [&] { return op.run(at); });
      EXPECT_FALSE(r);
      if (r) continue;
      EXPECT_EQ(r.error().kind, ErrorKind::Io);
      EXPECT_EQ(r.error().message, "package is not a file");
      // The context must hold exactly the path and the reason, and nothing else.
      EXPECT_EQ(r.error().context, (std::map<std::string, std::string>{{"path", at.string()},
                                                                       {"reason", "notAFile"}}));
    }
  }
  // No refused path let extract_prefix write anything.
  EXPECT_FALSE(fs::exists(tmp / "out" / "manifest.json"));

  // A link to a regular package passes every operation, and the extraction through it writes the
  // manifest.
  for (const auto& op : ops) {
    SCOPED_TRACE(std::string(op.label) + " of a link to a package");
    auto r = op.run(tmp / "to-real.mcpack");
    EXPECT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(read_file(tmp / "out" / "manifest.json"), manifest_json("P", kUuidA));
}

TEST(ScanPackage, FindsPacksWorldsAndIcons) {
  TempDir tmp;
  auto package = tmp / "mixed.MCADDON";
  // Expected from these entries: names with backslashes are normalized. MANIFEST.JSON and
  // PACK_ICON.png are found whatever their case. "xmanifest.json" and a folder named manifest.json
  // are not manifests. A manifest without a UUID is listed as bad with its reason, and the "./"
  // entry is harmless. The module type "data" makes a behavior pack; without it the pack holds
  // resources. "a/sub/" comes first although it was written second.
  write_zip(package, {
                         stored("b/manifest.json", manifest_json("Bee", kUuidB, "[1, 0, 0]", "data")),
                         stored("a\\sub\\MANIFEST.JSON", manifest_json("Ay", kUuidA)),
                         stored("a/sub/PACK_ICON.png", "png"),
                         stored("xmanifest.json", "{}"),
                         folder("manifest.json"),
                         stored("broken/manifest.json", "{\"header\": {}}"),
                         stored("./", ""),
                     });
  auto scan = scan_package(package);
  ASSERT_TRUE(scan) << scan.error().message;
  EXPECT_EQ(scan->kind, ArchiveKind::McAddon);
  EXPECT_EQ(scan->path, package);
  ASSERT_EQ(scan->packs.size(), 2u);
  EXPECT_EQ(scan->packs[0].dir, "a/sub/");
  EXPECT_EQ(scan->packs[0].icon, "a/sub/PACK_ICON.png");
  EXPECT_EQ(scan->packs[0].kind, PackKind::Resources);
  EXPECT_EQ(scan->packs[0].manifest.name, "Ay");
  EXPECT_EQ(scan->packs[1].dir, "b/");
  EXPECT_EQ(scan->packs[1].kind, PackKind::Behavior);
  EXPECT_FALSE(scan->packs[1].icon);
  ASSERT_EQ(scan->bad_manifests.size(), 1u);
  EXPECT_EQ(scan->bad_manifests[0].path, "broken/manifest.json");
  EXPECT_EQ(scan->bad_manifests[0].why, "manifest header.uuid is missing or not a UUID");
  EXPECT_TRUE(scan->worlds.empty());
}

TEST(ScanPackage, UpperCaseManifestAtTheTopHasTheEmptyPrefix) {
  TempDir tmp;
  // A manifest at the top of the archive gives the pack the empty prefix. The icon is matched
  // whatever its case.
  write_zip(tmp / "top.mcpack", {stored("MANIFEST.JSON", manifest_json("Top", kUuidA)), stored("Pack_Icon.png", "png")});
  auto scan = scan_package(tmp / "top.mcpack");
  ASSERT_TRUE(scan) << scan.error().message;
  ASSERT_EQ(scan->packs.size(), 1u);
  EXPECT_EQ(scan->packs[0].dir, "");
  EXPECT_EQ(scan->packs[0].icon, "Pack_Icon.png");
  EXPECT_EQ(scan->kind, ArchiveKind::McPack);
}

TEST(ScanPackage, WorldsAndPacksInsideThem) {
  TempDir tmp;
  auto world = tmp / "w.mcworld";
  // The world at the root is the only one found: "sub/level.dat" below it is no second world, and
  // the pack inside the world is not listed. The name is levelname.txt trimmed of spaces and the
  // newline.
  write_zip(world, {
                       stored("level.dat", "nbt"),
                       stored("levelname.txt", "  My World \n"),
                       stored("behavior_packs/bp/manifest.json", manifest_json("BP", kUuidA, "[1,0,0]", "data")),
                       stored("sub/level.dat", "nested world"),
                   });
  auto scan = scan_package(world);
  ASSERT_TRUE(scan) << scan.error().message;
  EXPECT_TRUE(scan->packs.empty());
  ASSERT_EQ(scan->worlds.size(), 1u);
  EXPECT_EQ(scan->worlds[0].dir, "");
  EXPECT_EQ(scan->worlds[0].name, "My World");

  auto templ = tmp / "t.mctemplate";
  // In a template, the manifest of type "world_template" counts as a pack, and its level.dat is
  // not a world.
  write_zip(templ, {stored("T/manifest.json", manifest_json("T", kUuidA, "[1,0,0]", "world_template")),
                    stored("T/level.dat", "nbt")});
  scan = scan_package(templ);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->packs.size(), 1u);
  EXPECT_TRUE(scan->worlds.empty());

  std::string long_name(10000, 'n');
  auto names = tmp / "names.zip";
  // A blank levelname.txt and a missing one both give "World". LevelName.txt is matched whatever
  // its case, and a long name is cut to 4096 bytes.
  write_zip(names, {stored("a/level.dat", ""), stored("a/levelname.txt", "   "), stored("b/level.dat", ""),
                    stored("c/level.dat", ""), stored("c/LevelName.txt", long_name)});
  scan = scan_package(names);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->worlds.size(), 3u);
  EXPECT_EQ(scan->worlds[0].name, "World");
  EXPECT_EQ(scan->worlds[1].name, "World");
  EXPECT_EQ(scan->worlds[2].name, std::string(4096, 'n'));
}

TEST(ScanPackage, ManifestReadIsCapped) {
  TempDir tmp;
  auto m = manifest_json("Big", kUuidA);
  // The 5 MiB of padding pushes the manifest past the read cap. The scan still succeeds and lists
  // it as a bad manifest instead of a pack.
  m.insert(1, "\"pad\": \"" + std::string(5 << 20, ' ') + "\", ");
  write_zip(tmp / "big.mcpack", {deflated("manifest.json", m)});
  auto scan = scan_package(tmp / "big.mcpack");
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->packs.empty());
  ASSERT_EQ(scan->bad_manifests.size(), 1u);
  EXPECT_FALSE(scan->bad_manifests[0].why.empty());
}

TEST(ExtractPrefix, WritesOnlyTheFolderAsRegularFiles) {
  TempDir tmp;
  auto package = tmp / "p.mcpack";
  ZipEntry link = stored("pack/link", "/etc/passwd");
  link.unix_mode = 0120777;  // a symbolic link in the archive
  ZipEntry setuid = stored("pack/tool", "#!/bin/sh\n");
  setuid.unix_mode = 0104777;
  // The prefix is matched by case and by whole folder, so "Pack/other.json" and "packing.txt" are
  // left out. A folder entry makes an empty folder.
  write_zip(package, {
                         folder("pack"),
                         stored("pack/manifest.json", manifest_json("P", kUuidA)),
                         deflated("pack/sub/x.json", std::string(100000, 'x')),
                         folder("pack/empty"),
                         stored("Pack/other.json", "other"),
                         stored("packing.txt", "no"),
                         link,
                         setuid,
                     });
  auto dest = tmp / "dest";
  auto written = extract_prefix(package, "pack/", dest);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(files_below(dest),
            (std::vector<std::string>{"empty/", "link", "manifest.json", "sub/", "sub/x.json", "tool"}));
  EXPECT_EQ(read_file(dest / "sub" / "x.json"), std::string(100000, 'x'));
  // The link entry becomes a regular file that holds its target as text.
  EXPECT_FALSE(fs::is_symlink(dest / "link"));
  EXPECT_EQ(read_file(dest / "link"), "/etc/passwd");
  struct stat st{};
  ASSERT_EQ(::stat((dest / "tool").c_str(), &st), 0);
  // The setuid bit and every execute bit are cleared.
  EXPECT_EQ(st.st_mode & (S_ISUID | S_IXUSR | S_IXGRP | S_IXOTH), 0u);
  // The count is the bytes of regular files only: the manifest, 100000, 11 for "/etc/passwd" and
  // 10 for "#!/bin/sh\n". Folders add nothing.
  EXPECT_EQ(*written, manifest_json("P", kUuidA).size() + 100000 + 11 + 10);

  auto everything = tmp / "all";
  // With the empty prefix everything is written, "Pack/" included.
  ASSERT_TRUE(extract_prefix(package, "", everything));
  EXPECT_EQ(read_file(everything / "Pack" / "other.json"), "other");
}

TEST(ExtractPrefix, NeverFollowsLinksInTheDestination) {
  TempDir tmp;
  auto package = tmp / "p.mcpack";
  write_zip(package, {stored("pack/a.txt", "new"), stored("pack/sub/b.txt", "b")});
  auto dest = tmp / "dest";
  fs::create_directories(dest);
  write_file(tmp / "outside.txt", "keep");
  // a.txt in the destination is a link to a file outside, and sub is a link to a folder outside.
  fs::create_symlink(tmp / "outside.txt", dest / "a.txt");
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", dest / "sub");

  auto r = extract_prefix(package, "pack/", dest);
  // a.txt was replaced by a new regular file and the outside file kept its text. Reaching sub then
  // failed, and the error names sub, so nothing was written into the other folder.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail("path"), (dest / "sub").string());
  EXPECT_EQ(read_file(tmp / "outside.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(dest / "a.txt"));
  EXPECT_EQ(read_file(dest / "a.txt"), "new");
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

// The package is read through a buffer of its own; entries that straddle its
// edges, entries skipped between those unpacked, and many files in a few
// folders must all come out byte for byte.
TEST(ExtractPrefix, APackageLargerThanOneReadComesOutWhole) {
  TempDir tmp;
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  // A xorshift generator gives data that deflate cannot shrink much, so deflated entries still
  // span several reads.
  auto noise = [&](std::size_t size) {
    std::string out(size, '\0');
    for (auto& c : out) {
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      c = static_cast<char>(seed);
    }
    return out;
  };
  std::vector<ZipEntry> entries;
  std::map<std::string, std::string> wanted;
  // The sizes sit on either side of 1 MiB and 64 KiB and include zero. Entries at i % 4 == 1
  // repeat one letter, and odd entries are deflated.
  const std::size_t sizes[] = {1, (1 << 20) - 7, 3, 700'000, (1 << 20) + 5, 0, 65'535, 1'500'000};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    auto name = "pack/d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    auto bytes = i % 4 == 1 ? std::string(sizes[i], static_cast<char>('a' + i)) : noise(sizes[i]);
    entries.push_back(i % 2 ? deflated(name, bytes) : stored(name, bytes));
    wanted[name.substr(5)] = bytes;
    // A skipped 300000-byte entry follows each wanted one, so extraction must pass over data it
    // does not write.
    entries.push_back(stored("other/skipped" + std::to_string(i), noise(300'000)));
  }
  auto package = tmp / "big.mcpack";
  write_zip(package, entries);
  ASSERT_GT(fs::file_size(package), 4u << 20);  // several reads of the buffer

  auto dest = tmp / "dest";
  auto written = extract_prefix(package, "pack/", dest);
  ASSERT_TRUE(written) << written.error().message;
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : wanted) {
    EXPECT_EQ(read_file(dest / name), bytes) << name;
    total += bytes.size();
  }
  EXPECT_EQ(*written, total);
  // The three extra paths are the folders d0/, d1/ and d2/.
  EXPECT_EQ(files_below(dest).size(), wanted.size() + 3);  // and the folders d0/ d1/ d2/
}

// The error names the folder being made (a file's parent, or a folder entry),
// not the piece of it that failed.
TEST(ExtractPrefix, AFolderThatCannotBeMadeIsNamedWhole) {
  TempDir tmp;
  struct Case {
    std::vector<ZipEntry> entries;
    fs::path named;  // below the destination
  } cases[] = {
      {{stored("pack/a", "file"), stored("pack/a/b/c.txt", "c")}, fs::path("a") / "b"},
      {{stored("pack/a", "file"), folder("pack/a/d/e")}, fs::path("a") / "d" / "e"},
  };
  for (const auto& c : cases) {
    auto package = tmp / "p.mcpack";
    write_zip(package, c.entries);
    fs::remove_all(tmp / "dest");
    auto r = extract_prefix(package, "pack/", tmp / "dest");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
    EXPECT_EQ(r.error().detail("path"), (tmp / "dest" / c.named).string());
  }
}

TEST(ExtractPrefix, OneBudgetForAWholePackage) {
  TempDir tmp;
  auto package = tmp / "p.mcaddon";
  write_zip(package, {stored("a/x", std::string(10, 'a')), stored("b/y", std::string(10, 'b'))});
  ExtractBudget budget;
  // 15 bytes remain: the first 10 fit and leave 5, so the second 10 are refused.
  budget.written = kMaxTotalSize - 15;
  auto first = extract_prefix(package, "a/", tmp / "a", budget);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 10u);
  EXPECT_EQ(budget.written, kMaxTotalSize - 5);
  auto second = extract_prefix(package, "b/", tmp / "b", budget);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "package is too large to unpack safely");
  EXPECT_EQ(second.error().reason(), "zipBomb");
  // A call without a shared budget has its own.
  EXPECT_TRUE(extract_prefix(package, "b/", tmp / "b2"));
}

// Several prefixes in one pass end exactly as one call per prefix: every
// entry below a prefix lands in that prefix's folder, a pack nested in
// another lands in both, the empty prefix takes everything, and the bytes
// of every copy count.
TEST(ExtractPrefixes, OnePassEndsAsOneCallPerPrefix) {
  TempDir tmp;
  auto package = tmp / "p.mcaddon";
  write_zip(package, {folder("a/"), stored("a/manifest.json", "A"), stored("a/t/x.png", "xx"), folder("a/t/e/"),
                      stored("a/inner/manifest.json", "I"), stored("a/inner/y", "yyy"), stored("b/manifest.json", "B"),
                      stored("c/z", "z"), stored("top", "t")});
  const std::vector<std::string> prefixes = {"a/", "a/inner/", "b/", "", "none/"};
  std::vector<ExtractTarget> targets;
  std::uint64_t expected = 0;
  // Each prefix is extracted alone into "each" to give the expected trees and total for the single
  // pass into "one".
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    targets.push_back({prefixes[i], tmp / "one" / std::to_string(i)});
    auto alone = extract_prefix(package, prefixes[i], tmp / "each" / std::to_string(i));
    ASSERT_TRUE(alone);
    expected += *alone;
  }
  ExtractBudget budget;
  auto written = extract_prefixes(package, targets, budget);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, expected);
  EXPECT_EQ(budget.written, expected);
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    SCOPED_TRACE(prefixes[i]);
    EXPECT_EQ(files_below(tmp / "one" / std::to_string(i)), files_below(tmp / "each" / std::to_string(i)));
  }
  // "a/inner/" takes only the nested pack, which also lands inside "a/"'s copy. "none/" matches
  // nothing and gives an empty folder.
  EXPECT_EQ(files_below(tmp / "one" / "1"), (std::vector<std::string>{"manifest.json", "y"}));
  EXPECT_EQ(read_file(tmp / "one" / "0" / "inner" / "y"), "yyy");
  EXPECT_TRUE(files_below(tmp / "one" / "4").empty());

  // One unsafe name anywhere stops the whole pass.
  write_zip(tmp / "bad.zip", {stored("a/x", "x"), stored("b/../../evil", "e")});
  ExtractBudget fresh;
  auto refused = extract_prefixes(tmp / "bad.zip", targets, fresh);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason(), "unsafePath");
}

TEST(ExtractPrefix, UnreadableEntryStopsExtraction) {
  TempDir tmp;
  auto bad = stored("other/bad", "data");
  // Bit 0 of the general-purpose flags marks an entry as encrypted.
  bad.flags = 1;  // encrypted, and no password is ever given
  write_zip(tmp / "p.zip", {stored("pack/a", "a"), bad});
  // The unreadable entry lies outside "pack/" yet still stops the extraction, and the error
  // carries no context.
  auto r = extract_prefix(tmp / "p.zip", "pack/", tmp / "dest");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_TRUE(r.error().context.empty());
  // The scan does not decompress it, so it passes.
  EXPECT_TRUE(scan_package(tmp / "p.zip"));
}

TEST(ExtractPrefix, DamagedDataNamesTheEntry) {
  TempDir tmp;
  auto e = deflated("pack/data", std::string(50000, 'q'));
  // Flipping every third byte from index 2 breaks the deflate stream. The message ends with the
  // entry name in parentheses.
  for (std::size_t i = 2; i < e.data.size(); i += 3) e.data[i] = static_cast<char>(e.data[i] ^ 0x5A);
  write_zip(tmp / "p.zip", {e});
  auto r = extract_prefix(tmp / "p.zip", "pack/", tmp / "dest");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_TRUE(r.error().message.ends_with(" (pack/data)")) << r.error().message;
}

TEST(ReadEntryCapped, ReturnsTheFirstBytes) {
  TempDir tmp;
  write_zip(tmp / "p.zip", {deflated("a", std::string(1000, 'a') + std::string(1000, 'b'))});
  auto archive = open_package(tmp / "p.zip");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry_count(), 1u);
  // A cap of 1001 returns the first 1001 uncompressed bytes. A cap past the entry's size returns
  // all 2000.
  auto head = read_entry_capped(*archive, 0, 1001);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, std::string(1000, 'a') + "b");
  auto all = read_entry_capped(*archive, 0, 1 << 20);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2000u);
}

}  // namespace
}  // namespace orv::bedrock
