// A whole file that olf writes (a picture, the text screen's bytes, a video), made so that a
// failure never costs what was at its path before.
//
// The file is written under a temporary name of its own beside its target (".NAME.XXXXXX" in
// the target's folder, created new, with the mode any new file gets under the umask) and takes
// the target's name only once it is written whole and on the disk. A write that fails removes
// that temporary file and nothing else: the target stays as it was. A symbolic link as target is
// followed: the file it names is written, the link stays a link. A target that exists and is no
// regular file (a device such as /dev/null, a FIFO) is written in place, as it stands, and is
// never removed; what a failure leaves there is incomplete.
//
// The WAV writer is the one output that is not written this way: it writes in place and keeps
// its header true as it goes, so that a killed run still leaves a file that plays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace frontend {

// What becomes of a file already at the target's name when the new one is done.
enum class Existing {
  replace,   // it is replaced (the given paths: --snapshot, --video)
  keep,      // it stays; the new file fails (beside a numbered file: its text bytes)
  renumber,  // it stays; the new file takes the next free olf-NNNN name in its folder
};

// The first free name olf-NNNN.EXTENSION in folder (empty when all 9999 are taken); also_taken,
// if given, names those promised to files not yet made.
std::filesystem::path next_free_name(
    const std::filesystem::path& folder, const char* extension,
    const std::function<bool(const std::filesystem::path&)>& also_taken = {});

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // a file neither committed nor discarded is discarded

  // Makes the file to write; false, with error "cannot write FILE: why", when it cannot (the
  // target is a folder, a regular file that may not be written, its folder cannot take a file).
  bool open(const std::filesystem::path& target, std::string& error,
            Existing existing = Existing::replace);
  bool is_open() const { return fd_ >= 0; }
  // Where the bytes go: an open descriptor, and the path to open by name for writers that open
  // files themselves (the temporary file, or the target itself when it is written in place).
  int fd() const { return fd_; }
  const std::filesystem::path& write_path() const { return in_place_ ? real_target_ : temp_; }
  // The target is no regular file and is written as it stands.
  bool in_place() const { return in_place_; }

  // The file is written whole: it is put on the disk and takes the target's name. False, with
  // error "cannot write FILE: why (...)", when that fails; the temporary file is then removed.
  bool commit(std::string& error);
  // The file failed: the temporary file is removed (a target written in place stays).
  void discard();

  // What a failure leaves, for its message: "nothing was kept", or for a target written in
  // place "what reached it is incomplete".
  const char* failure_note() const;
  // The file's name as given, and once committed, the name it was written under (another
  // olf-NNNN with Existing::renumber when the given one was taken meanwhile).
  const std::filesystem::path& file() const { return file_; }

 private:
  bool rename_onto_target(std::string& why);

  std::filesystem::path file_;         // as given (or renumbered)
  std::filesystem::path real_target_;  // with the symbolic links followed
  std::filesystem::path temp_;
  Existing existing_ = Existing::replace;
  int fd_ = -1;
  bool in_place_ = false;
  dev_t temp_dev_ = 0;  // the temporary file as made: only that file is ever removed
  ino_t temp_ino_ = 0;
};

// Writes bytes as a whole file; false, with error "cannot write FILE: why (...)", when it cannot.
// written, if given, gets the name the file took.
bool write_whole_file(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                      std::string& error, Existing existing = Existing::replace,
                      std::filesystem::path* written = nullptr);

}  // namespace frontend
