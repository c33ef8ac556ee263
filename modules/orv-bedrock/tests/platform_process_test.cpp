// The Linux implementations of the process, open and snapshot services.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "orv/bedrock/launch.h"
#include "orv/bedrock/platform/platform.h"
#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

CapturedCommand sh(std::string script, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return CapturedCommand{"sh", {"-c", std::move(script)}, timeout, true};
}

TEST(RunCaptured, OutputOnlyForExitCodeZero) {
  const Platform& p = system_platform();
  EXPECT_EQ(p.run_captured(sh("printf 'out'; printf 'err' >&2")), "out");
  EXPECT_EQ(p.run_captured(sh("cat")), "");  // no standard input: end of file at once
  EXPECT_EQ(p.run_captured(sh("printf partial; exit 3")), std::nullopt);
  EXPECT_EQ(p.run_captured(sh("kill -9 $$")), std::nullopt);
  EXPECT_EQ(p.run_captured(CapturedCommand{"orvb-no-such-program", {}, std::chrono::seconds(5), true}),
            std::nullopt);
}

TEST(RunCaptured, ArgumentsAreNeverReadByAShell) {
  const std::string tricky = "a; echo no $(echo no) `echo no` \"'|&>x";
  auto out = system_platform().run_captured(CapturedCommand{"printf", {"%s", tricky}, std::chrono::seconds(20), true});
  EXPECT_EQ(out, tricky);
}

TEST(RunCaptured, LargeOutputIsReadWhileTheProgramRuns) {
  auto out = system_platform().run_captured(sh("head -c 1000000 /dev/zero"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 1000000u);
}

TEST(RunCaptured, KillsAProgramThatOutlivesItsTimeOut) {
  const Platform& p = system_platform();
  const auto short_wait = std::chrono::milliseconds(200);
  EXPECT_EQ(p.run_captured(sh("printf x; sleep 30", short_wait)), std::nullopt);
  // Output closed early, process still running.
  EXPECT_EQ(p.run_captured(sh("exec >/dev/null; sleep 30", short_wait)), std::nullopt);
}

// A program that exits but leaves a child holding its output: its answer
// counts once it has exited, not when the last holder closes the pipe.
TEST(RunCaptured, AnswersOnceTheProgramExitsWhileAChildKeepsTheOutput) {
  orv::testing::TempDir dir;
  const auto pid_file = dir / "child.pid";
  // Waiting for the pipe's end would run into the time-out, which kills.
  auto out = system_platform().run_captured(
      sh("printf 'first '; sleep 120 & echo $! > '" + pid_file.string() + "'; printf done"));
  // End the child this test started, by its id.
  if (auto pid = std::atoi(orv::testing::read_file(pid_file).c_str()); pid > 0) ::kill(pid, SIGKILL);
  EXPECT_EQ(out, "first done");
}

TEST(ShellExecute, WindowsOnlyTargetsFailWithoutStartingAnything) {
  const Platform& p = system_platform();
  EXPECT_EQ(p.shell_execute("explorer.exe", "shell:AppsFolder\\X_8wekyb3d8bbwe!Game"), kShellFileNotFound);
  EXPECT_EQ(p.shell_execute("EXPLORER.EXE", std::nullopt), kShellFileNotFound);
  EXPECT_EQ(p.shell_execute("ms-windows-store://pdp/?productid=9NBLGGH2JHXJ", std::nullopt), kShellNoAssociation);
  EXPECT_EQ(p.shell_execute("MS-Windows-Store://downloadsandupdates", std::nullopt), kShellNoAssociation);
  EXPECT_EQ(p.shell_execute("/tmp", std::string("--flag")), kShellNoAssociation);

  auto launched = launch_game("Microsoft.MinecraftUWP_8wekyb3d8bbwe", p);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().message, "Windows could not open it (code 2)");
  EXPECT_EQ(launched.error().detail("target"), "explorer.exe");
}

TEST(ProcessSnapshot, ListsThisProgramUnderItsFullName) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string name = std::filesystem::path(std::string(exe, static_cast<std::size_t>(n))).filename();
  ASSERT_GT(name.size(), 15u);  // longer than the kernel's cut-off for `comm`

  bool found = false;
  for (const auto& process : system_platform().process_snapshot())
    if (process.pid == self) found = process.exe_name == name;
  EXPECT_TRUE(found);
  EXPECT_TRUE(running_game_pids().empty());
}

}  // namespace
}  // namespace orv::bedrock
