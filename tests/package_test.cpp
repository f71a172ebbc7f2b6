// The Debian package that cpack builds from this build: lintian finds no error and no warning in
// it, and it carries this build's version and maintainer, the changelog made for them and the
// repository's copyright file; a maintainer that is not a name and an address is refused when
// configuring. Everything is written inside the build folder, cpack's, dpkg-deb's and lintian's
// temporary files too. The package's tests are skipped where Debian's packaging tools are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian"})
      if (!fixtures::have_program(tool))
        GTEST_SKIP() << tool << " is not installed (apt-get install dpkg-dev lintian)";
    folder_ = fixtures::test_folder("package", fs::path(OLF_BUILD_DIR) / "test-package");
    fs::create_directories(folder_ / "tmp");
    const std::string said = (folder_ / "cpack.txt").string();
    ASSERT_EQ(shell(std::string("\"") + OLF_CPACK + "\" -G DEB --config \"" + OLF_BUILD_DIR +
                    "/CPackConfig.cmake\" -B \"" + folder_.string() + "\" >\"" + said + "\" 2>&1"),
              0)
        << fixtures::read_file(said);
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().extension() == ".deb") deb_ = entry.path();
    ASSERT_FALSE(deb_.empty()) << "cpack wrote no package: " << fixtures::read_file(said);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // The shell command with its temporary files (cpack's, dpkg-deb's, lintian's) in the test's
  // folder.
  std::string here(const std::string& command) const {
    return "export TMPDIR=\"" + (folder_ / "tmp").string() + "\"; " + command;
  }
  // The command's exit code.
  int shell(const std::string& command) const {
    const int status = std::system(here(command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A file of the package as it would be installed (its path from the root, e.g. usr/bin/olf),
  // through the filter command if one is given.
  std::string packaged(const std::string& path, const std::string& filter = "") const {
    return fixtures::output_of(here("dpkg-deb --fsys-tarfile \"" + deb_.string() +
                                    "\" | tar -xOf - ./" + path +
                                    (filter.empty() ? "" : " | " + filter)));
  }
  std::string field(const std::string& name) const {
    std::string value =
        fixtures::output_of(here("dpkg-deb --field \"" + deb_.string() + "\" " + name));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  fs::path folder_;
  fs::path deb_;
};

TEST_F(PackageTest, LintianFindsNoErrorOrWarning) {
  // Debian's own profile, whatever the machine's vendor; no settings of the user's. An unreadable
  // or broken package fails too (lintian then ends with 1 or 2).
  const std::string said = (folder_ / "lintian.txt").string();
  const int status = shell("lintian --no-cfg --profile debian --fail-on error,warning \"" +
                           deb_.string() + "\" >\"" + said + "\" 2>&1");
  EXPECT_EQ(status, 0) << fixtures::read_file(said);
}

TEST_F(PackageTest, NamesThisBuildsVersionAndMaintainerAndCarriesTheRepositorysCopyright) {
  EXPECT_EQ(field("Package"), "olf");
  EXPECT_EQ(field("Version"), OLF_VERSION);
  EXPECT_EQ(field("Maintainer"), OLF_PACKAGE_MAINTAINER);

  // The changelog's one entry is this version's, signed by the same maintainer.
  const std::string changelog = packaged("usr/share/doc/olf/changelog.gz", "gzip -dc");
  EXPECT_TRUE(changelog.starts_with(std::string("olf (") + OLF_VERSION + ") unstable;"))
      << changelog;
  EXPECT_NE(changelog.find(std::string("\n -- ") + OLF_PACKAGE_MAINTAINER + "  "),
            std::string::npos)
      << changelog;

  const std::string copyright = packaged("usr/share/doc/olf/copyright");
  EXPECT_FALSE(copyright.empty());
  EXPECT_EQ(copyright, fixtures::read_file(fs::path(OLF_SOURCE_DIR) / "packaging" / "copyright"));
}

// The maintainer given when configuring goes into the control file as it is: configuring stops,
// naming the variable, on anything but a name and an address on one line.
TEST(PackageMaintainer, ConfiguringRefusesAnythingButANameAndAnAddressOnOneLine) {
  const fs::path folder =
      fixtures::test_folder("maintainer", fs::path(OLF_BUILD_DIR) / "test-package");
  for (const std::string value :
       {"olf developers", "<olf@example.org>", "olf <olf@localhost>",
        "olf <olf@example.org>\nDepends: evil", "\"olf\" <olf@example.org>"}) {
    fs::remove_all(folder / "build");
    const std::string said = (folder / "cmake.txt").string();
    const int status =
        std::system((std::string("\"") + OLF_CMAKE + "\" -S \"" + OLF_SOURCE_DIR + "\" -B \"" +
                     (folder / "build").string() + "\" -DOLF_PACKAGE_MAINTAINER='" + value +
                     "' >\"" + said + "\" 2>&1")
                        .c_str());
    EXPECT_NE(status, 0) << value;
    EXPECT_NE(fixtures::read_file(said).find("OLF_PACKAGE_MAINTAINER is"), std::string::npos)
        << value << ": " << fixtures::read_file(said);
  }
  fs::remove_all(folder);
}

}  // namespace
