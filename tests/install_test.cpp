// Where an installed olf finds its data: beside itself first, then in the installed data folder
// (../share/olf from the program), unless --data says otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / "olf-install-test";
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "share" / "olf");
    fs::copy_file(OLF_BINARY, root_ / "bin" / "olf");
    for (int i = 0; i <= 5; ++i) {
      const std::string name = "OLF.00" + std::to_string(i);
      fs::copy_file(fs::path(OLF_DATA_DIR) / name, root_ / "share" / "olf" / name);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  int run(const std::string& args) {
    const int status = std::system(((root_ / "bin" / "olf").string() + " --headless --until 1 " +
                                    args + " >/dev/null 2>&1 </dev/null")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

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
  // Without any, the run says which file it misses.
  fs::remove_all(root_ / "share");
  for (int i = 0; i <= 5; ++i) fs::remove(root_ / "bin" / ("OLF.00" + std::to_string(i)));
  EXPECT_EQ(run(""), 1);
}

}  // namespace
