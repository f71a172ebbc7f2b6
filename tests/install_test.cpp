// Where an installed olf finds its data: beside itself first, then in the installed data folder
// (../share/olf from the program), unless --data says otherwise; and what the installation puts
// beside the program for the desktop: the gzipped manual page, the menu entry and its icons.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fixtures::test_folder("olf-install-test");
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "share" / "olf");
    fs::copy_file(OLF_BINARY, root_ / "bin" / "olf");
    fixtures::copy_data_files(root_ / "share" / "olf");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The run's exit code; what it said on stderr in said_.
  int run(const std::string& args) {
    const fs::path err = root_ / "err.txt";
    const int status = std::system(((root_ / "bin" / "olf").string() + " --headless --until 1 " +
                                    args + " >/dev/null 2>" + err.string() + " </dev/null")
                                       .c_str());
    said_ = fixtures::read_file(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string said_;

  fs::path root_;
};

TEST_F(InstallTest, TheDataBesideTheProgramComeFirstThenTheInstalledFolder) {
  EXPECT_EQ(run(""), 0) << "the installed data folder is not found";
  // A set beside the program is taken in its place: here a start picture cut short.
  for (int i = 0; i <= 5; ++i) {
    const std::string name = "OLF.00" + std::to_string(i);
    fs::copy_file(root_ / "share" / "olf" / name, root_ / "bin" / name);
  }
  fs::resize_file(root_ / "bin" / "OLF.004", 100);
  EXPECT_EQ(run(""), 100) << "the data beside the program were not the ones read";
  // --data wins over both.
  EXPECT_EQ(run("--data " + (root_ / "share" / "olf").string()), 0);
  EXPECT_EQ(said_.find("looked for"), std::string::npos) << said_;
  // Without any, the run says which file it misses, and then where it looked and what to do.
  fs::remove_all(root_ / "share");
  for (int i = 0; i <= 5; ++i) fs::remove(root_ / "bin" / ("OLF.00" + std::to_string(i)));
  EXPECT_EQ(run(""), 1);
  const std::string where = "olf: the data files were looked for in " + (root_ / "bin").string() +
                            " and " + (root_ / "share" / "olf").string() +
                            "; missing: OLF.000, OLF.001, OLF.002, OLF.003, OLF.004, OLF.005; " +
                            "give their folder with --data DIR\n";
  EXPECT_NE(said_.find("Couldn't find OLF.004"), std::string::npos) << said_;
  EXPECT_NE(said_.find(where), std::string::npos) << said_;
  // A folder given with --data is the one named.
  EXPECT_EQ(run("--data " + root_.string()), 1);
  EXPECT_NE(said_.find("looked for in " + root_.string() + "; missing"), std::string::npos)
      << said_;
}

// cmake --install of this build into a folder of its own.
class InstalledFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = fs::temp_directory_path() / ("olf-installed-files-" + std::to_string(getpid()));
    fs::remove_all(prefix_);
    const std::string command = std::string("\"") + OLF_CMAKE + "\" --install \"" + OLF_BUILD_DIR +
                                "\" --prefix \"" + prefix_.string() + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void TearDown() override { fs::remove_all(prefix_); }
  fs::path prefix_;
};

TEST_F(InstalledFilesTest, ThePageIsGzippedWithoutNameOrTimeAndReadsAsTheSource) {
  const fs::path page = prefix_ / "share" / "man" / "man1" / "olf.1.gz";
  ASSERT_TRUE(fs::exists(page));
  EXPECT_FALSE(fs::exists(prefix_ / "share" / "man" / "man1" / "olf.1")) << "a plain page too";
  const std::string bytes = fixtures::read_file(page);
  ASSERT_GE(bytes.size(), 18u);
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << "not gzip's deflate";
  EXPECT_EQ(bytes[3] & 0x08, 0) << "the file's name is stored";
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "a time stamp is stored";

  gzFile in = gzopen(page.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string text;
  char buffer[4096];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  int error = Z_OK;
  gzerror(in, &error);
  gzclose(in);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(error, Z_OK);
  EXPECT_EQ(text, fixtures::read_file(fs::path(OLF_SOURCE_DIR) / "docs" / "olf.1"));
}

TEST_F(InstalledFilesTest, TheMenuEntryNamesAnIconInstalledAtEverySize) {
  std::istringstream entry(fixtures::read_file(prefix_ / "share" / "applications" / "olf.desktop"));
  std::vector<std::string> icon_lines;
  for (std::string line; std::getline(entry, line);)
    if (line.starts_with("Icon")) icon_lines.push_back(line);
  EXPECT_EQ(icon_lines, std::vector<std::string>{"Icon=olf"});

  for (const unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const fs::path file = prefix_ / "share" / "icons" / "hicolor" / name / "apps" / "olf.png";
    const std::string bytes = fixtures::read_file(file);
    ASSERT_GE(bytes.size(), 33u) << name << ": missing or short";
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    EXPECT_EQ(bytes.substr(12, 4), "IHDR") << name;
    auto be32 = [&](size_t at) {
      return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])) << 24 |
             static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
             static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
             static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), size) << name << ": width";
    EXPECT_EQ(be32(20), size) << name << ": height";

    // The whole file decodes, and it shows the logo's face blue inside a transparent corner.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << name;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        << name << ": " << image.message;
    EXPECT_EQ(rgba[3], 0) << name << ": the corner is not transparent";
    bool face = false;
    for (size_t i = 0; i < rgba.size(); i += 4)
      face = face || (rgba[i] == 0 && rgba[i + 1] == 0 && rgba[i + 2] == 255 && rgba[i + 3] == 255);
    EXPECT_TRUE(face) << name << ": no pixel in the logo's face colour";
  }
}

}  // namespace
