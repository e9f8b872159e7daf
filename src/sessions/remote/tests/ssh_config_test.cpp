// The SSH config's host aliases: Host lines, Include lines with patterns, and the bounds on includes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "sessions/remote/ssh_config.h"

namespace kirova::sessions::remote {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

class SshConfig : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("kirova-sshconfig-" + base::random_name(8));
    fs::create_directories(home_ / ".ssh");
  }
  void TearDown() override { fs::remove_all(home_); }
  void write(const fs::path& relative, std::string_view text) {
    fs::create_directories((home_ / relative).parent_path());
    std::ofstream(home_ / relative, std::ios::binary) << text;
  }
  fs::path home_;
};

TEST_F(SshConfig, NoConfigGivesNothing) { EXPECT_TRUE(ssh_config_hosts(home_).empty()); }

TEST_F(SshConfig, HostLines) {
  write(".ssh/config",
        "# comment\n"
        "Host *\n"
        "Host github-work !bad * web?\n"
        "  \tHOST=\"quoted\"  \r\n"
        "host = github-work other\n"
        "Hostname ignored\n"
        "IncludeFile ignored\n"
        "Host\n");
  EXPECT_THAT(ssh_config_hosts(home_), ElementsAre("github-work", "quoted", "other"));
}

TEST_F(SshConfig, IncludesTakeTheirPlace) {
  write(".ssh/config", "Host before\nInclude config.d/* missing ~/extra \"/nowhere/x\"\nHost after\n");
  write(".ssh/config.d/b", "Host b1\n");
  write(".ssh/config.d/a", "Host a1\n");
  write("extra", "Host extra1\n");
  EXPECT_THAT(ssh_config_hosts(home_), ElementsAre("before", "a1", "b1", "extra1", "after"));
  EXPECT_THAT(include_paths("c?nfig", home_), ElementsAre(home_ / ".ssh/config"));
}

TEST_F(SshConfig, IncludesAreBoundedInDepthAndBreadth) {
  // Includes itself: read once, adds its hosts once.
  write(".ssh/config", "Host self\nInclude config\n");
  EXPECT_THAT(ssh_config_hosts(home_), ElementsAre("self"));

  // A chain deeper than eight includes: the ninth level is not read.
  std::string chain = "Include d1\n";
  write(".ssh/config", chain);
  for (int level = 1; level <= 10; ++level) {
    write(".ssh/d" + std::to_string(level),
          "Host h" + std::to_string(level) + "\nInclude d" + std::to_string(level + 1) + "\n");
  }
  const auto hosts = ssh_config_hosts(home_);
  ASSERT_EQ(hosts.size(), 8u);
  EXPECT_EQ(hosts.back(), "h8");

  // Each of 20 files includes all 20 (20^9 reads without a bound): every file is read once.
  write(".ssh/config", "Include f*\n");
  for (int i = 0; i < 20; ++i)
    write(".ssh/f" + std::to_string(100 + i), "Host x" + std::to_string(i) + "\nInclude f*\n");
  EXPECT_EQ(ssh_config_hosts(home_).size(), 20u);
}

}  // namespace
}  // namespace kirova::sessions::remote
