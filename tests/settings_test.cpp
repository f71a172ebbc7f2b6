// The settings file: its lines, and how a run takes it beside the command line.
#include "frontend/common/settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace settings = frontend::settings;

// Calls the parser directly, in this process; the SettingsRun tests below start the built program
// instead.
TEST(SettingsTest, LinesAreNameValuePairsCommentsOrBlank) {
  std::string error;
  const auto entries = settings::parse(
      "# olf's settings\n\nvolume = 40\n  --filter=nearest  \nsound-card = \"A240 I5 D1\"\r\n"
      "fullscreen = yes",
      error);
  ASSERT_TRUE(entries) << error;
  // Asserted, not expected, because the loop below indexes four entries.
  ASSERT_EQ(entries->size(), 4u);
  const settings::Entry expected[] = {{"volume", "40", 3},
                                      {"filter", "nearest", 4},
                                      {"sound-card", "A240 I5 D1", 5},
                                      {"fullscreen", "yes", 6}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*entries)[i].name, expected[i].name);
    EXPECT_EQ((*entries)[i].value, expected[i].value);
    EXPECT_EQ((*entries)[i].line, expected[i].line);
  }
  const struct {
    const char* text;
    const char* error;
  } bad[] = {{"volume = 40\njust words\n", "2: not \"name = value\""},
             {"= 40", "1: \"\" is no option's name"},
             {"Volume = 40", "1: \"Volume\" is no option's name"},
             {"vol ume = 40", "1: \"vol ume\" is no option's name"}};
  for (const auto& c : bad) {
    EXPECT_FALSE(settings::parse(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_EQ(settings::flag_value("on"), true);
  EXPECT_EQ(settings::flag_value("0"), false);
  // An unknown word gives an empty optional, which is distinct from false.
  EXPECT_EQ(settings::flag_value("maybe"), std::nullopt);
  EXPECT_TRUE(settings::given({"--volume", "3"}, "volume"));
  EXPECT_TRUE(settings::given({"--volume=3"}, "volume"));
  // The name has to match whole, so a longer option sharing its start does not count.
  EXPECT_FALSE(settings::given({"--volumes", "3"}, "volume"));
  // Whatever follows a bare "--" is not taken as an option.
  EXPECT_FALSE(settings::given({"--", "--volume"}, "volume"));
}

// Runs of the program with a settings folder of their own.
class SettingsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fixtures::test_folder("olf-settings");
    // An ofstream creates no folders, so this one must exist before write() is called.
    fs::create_directories(dir_ / "config" / "olf");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // With no path given, the text goes to the usual olf.conf. Opening truncates, so each call
  // replaces the previous text.
  void write(const std::string& text, const fs::path& file = {}) {
    std::ofstream(file.empty() ? dir_ / "config" / "olf" / "olf.conf" : file) << text;
  }
  // The exit code of a headless run to 3 s with these arguments; its sound in run.wav, what it
  // said in said_.
  int run(const std::string& args) {
    // The variable is set for this command alone and keeps the settings of whoever runs the tests
    // out of the result.
    const std::string cmd = "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " " + OLF_BINARY +
                            " --headless --data " + OLF_DATA_DIR + " --until 3 --wav " +
                            (dir_ / "run.wav").string() + " " + args + " 2>" +
                            (dir_ / "err.txt").string();
    const int status = std::system(cmd.c_str());
    said_ = fixtures::read_file(dir_ / "err.txt");
    // system() returns a wait status, not an exit code. The -1 for an abnormal end matches no code
    // the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string heard() { return fixtures::read_file(dir_ / "run.wav"); }
  fs::path dir_;
  std::string said_;
};

TEST_F(SettingsRun, TheFileSetsWhatTheCommandLineDoesNotAndNoConfigLeavesItOut) {
  // Must run before any write(): it records the sound with no settings file present.
  ASSERT_EQ(run(""), 0) << said_;
  const std::string loud = heard();
  ASSERT_EQ(run("--volume 20"), 0) << said_;
  const std::string quiet = heard();
  // If the two volumes sounded alike, the comparisons below would prove nothing.
  ASSERT_NE(loud, quiet);
  write("# quieter\nvolume = 20\n");
  ASSERT_EQ(run(""), 0) << said_;
  EXPECT_EQ(heard(), quiet) << "the file's volume";
  // The file still says 20 here and for the next run, so hearing the loud sound shows it was
  // overridden or skipped.
  ASSERT_EQ(run("--volume 100"), 0) << said_;
  EXPECT_EQ(heard(), loud) << "the command line wins";
  ASSERT_EQ(run("--no-config"), 0) << said_;
  EXPECT_EQ(heard(), loud) << "--no-config";
  // --config names another file in place of the usual one.
  write("volume = 100\n", dir_ / "other.conf");
  ASSERT_EQ(run("--config " + (dir_ / "other.conf").string()), 0) << said_;
  EXPECT_EQ(heard(), loud) << "--config";
  // A window option in the file is no mistake for a headless run, and not said.
  write("fullscreen = yes\nvolume = 20\n");
  ASSERT_EQ(run(""), 0) << said_;
  EXPECT_EQ(said_.find("window only"), std::string::npos) << said_;
}

TEST_F(SettingsRun, ABadLineIsAnErrorNamingItsFileAndLine) {
  const std::string file = (dir_ / "config" / "olf" / "olf.conf").string();
  const struct {
    const char* text;
    // A std::string, since each message begins with a path known only at run time.
    std::string said;
  } cases[] = {{"volume = 20\nvolume 20\n", file + ":2: not \"name = value\""},
               {"\nloudness = 3\n", file + ":2: no setting --loudness"},
               {"help = yes\n", file + ":1: no setting --help"},
               {"# a\nvolume = 101\n", file + ":2: --volume: Value 101 not in range"},
               {"fullscreen = maybe\n", file + ":1: --fullscreen is yes or no, not maybe"}};
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(run(""), 2) << c.text;
    EXPECT_NE(said_.find("olf: " + c.said), std::string::npos) << c.text << ": " << said_;
  }
  // A missing file is an error when named by --config, whereas the first run of the test above
  // exits 0 without the usual one.
  EXPECT_EQ(run("--config " + (dir_ / "none.conf").string()), 2);
  EXPECT_NE(said_.find("cannot read the settings file"), std::string::npos) << said_;
}

}  // namespace
