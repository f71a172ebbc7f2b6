#include "frontend/common/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace frontend {

namespace {

// Links followed before the target counts as a loop (the kernel's own limit).
constexpr int max_links = 40;
// Tries at a temporary name, and at renumbering, before giving up.
constexpr int max_tries = 100;
// A temporary name keeps at most this many bytes of the target's, so that it stays within the
// 255 bytes a name may have.
constexpr size_t max_name_bytes = 200;

std::string errno_text(int e) { return std::strerror(e); }

// The file the path names once its symbolic links are followed (the path itself when nothing
// is there yet); false with errno set when the links loop or cannot be read.
bool follow_links(std::filesystem::path& path) {
  for (int i = 0; i < max_links; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    const auto link = std::filesystem::read_symlink(path, ec);
    if (ec) {
      errno = ec.value();
      return false;
    }
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  errno = ELOOP;
  return false;
}

// Six characters for a temporary name, seldom the same twice (the name is made only where it is
// free, so a repeat costs no more than another try).
std::string random_suffix() {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter = 0;
    const auto t = static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid() ^ ++counter);
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(t >> (8 * i));
  }
  std::string s;
  for (const uint8_t b : bytes) s += letters[b % (sizeof letters - 1)];
  return s;
}

// The folder a file's path lies in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Puts the folder's new entry on the disk too; where the folder cannot be synced, the rename
// still stands.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path next_free_name(
    const std::filesystem::path& folder, const char* extension,
    const std::function<bool(const std::filesystem::path&)>& also_taken) {
  char name[32];
  for (int n = 1; n <= 9999; ++n) {
    std::snprintf(name, sizeof name, "olf-%04d.%.8s", n, extension);
    std::error_code ec;
    // A dangling link counts as taken: nothing is ever written through it.
    if (std::filesystem::symlink_status(folder / name, ec).type() ==
            std::filesystem::file_type::not_found &&
        !(also_taken && also_taken(folder / name)))
      return folder / name;
  }
  return {};
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::filesystem::path& target, std::string& error, Existing existing) {
  discard();
  file_ = real_target_ = target;
  existing_ = existing;
  in_place_ = false;
  const auto failed = [&](int e) {
    error = "cannot write " + file_.string() + ": " + errno_text(e);
    return false;
  };
  // A name that must not be replaced is never followed: whatever stands there stays.
  if (existing == Existing::replace && !follow_links(real_target_)) return failed(errno);
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    const bool exists = ::stat(real_target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return failed(EISDIR);
    if (exists && !S_ISREG(st.st_mode) && existing == Existing::replace) {
      // A device or a FIFO is written as it stands (a FIFO waits here for its reader).
      fd_ = ::open(real_target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) return failed(errno);
      struct stat opened {};
      if (::fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode)) {
        // It became a regular file meanwhile: that is written the usual way.
        ::close(fd_);
        fd_ = -1;
        continue;
      }
      in_place_ = true;
      return true;
    }
    // A file that may not be written is not replaced either.
    if (exists && existing == Existing::replace &&
        ::faccessat(AT_FDCWD, real_target_.c_str(), W_OK, AT_EACCESS) != 0)
      return failed(errno);
    break;
  }
  const auto folder = folder_of(real_target_);
  std::string name = real_target_.filename().string();
  if (name.size() > max_name_bytes) name.resize(max_name_bytes);
  for (int i = 0; i < max_tries; ++i) {
    temp_ = folder / ("." + name + "." + random_suffix());
    // Created new, 0666 less the umask: the mode the target would get as a new file.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST) {
      const int e = errno;
      temp_.clear();
      return failed(e);
    }
  }
  if (fd_ < 0) {
    temp_.clear();
    return failed(EEXIST);
  }
  struct stat st {};
  ::fstat(fd_, &st);
  temp_dev_ = st.st_dev;
  temp_ino_ = st.st_ino;
  return true;
}

const char* OutputFile::failure_note() const {
  return in_place_ ? "what reached it is incomplete" : "nothing was kept";
}

bool OutputFile::rename_onto_target(std::string& why) {
  if (existing_ == Existing::replace) {
    if (::rename(temp_.c_str(), real_target_.c_str()) == 0) return true;
    why = errno_text(errno);
    return false;
  }
  for (int i = 0; i < max_tries; ++i) {
    // The name is taken only where it is free: whatever appeared there meanwhile stays.
    int r = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, file_.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      // A file system without that rename: a second link, which fails just as well where the
      // name is taken, then the temporary name's removal.
      r = ::link(temp_.c_str(), file_.c_str());
      if (r == 0) {
        ::unlink(temp_.c_str());
      } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
        // Nor links (FAT, some network file systems): the name is looked at just before.
        struct stat st {};
        if (::lstat(file_.c_str(), &st) == 0)
          errno = EEXIST;
        else if (errno == ENOENT)
          r = ::rename(temp_.c_str(), file_.c_str());
      }
    }
    if (r == 0) return true;
    if (errno != EEXIST) {
      why = errno_text(errno);
      return false;
    }
    std::string extension = file_.extension().string();
    if (existing_ == Existing::keep || extension.size() < 2) {
      why = "a file of that name appeared meanwhile and is kept";
      return false;
    }
    const auto next = next_free_name(folder_of(file_), extension.c_str() + 1);
    if (next.empty()) {
      why = "no free name olf-NNNN" + extension + " is left";
      return false;
    }
    file_ = real_target_ = next;
  }
  why = "every free name was taken before it could be used";
  return false;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + file_.string() + ": the file was not made";
    return false;
  }
  const std::string given = file_.string();
  std::string why;
  // Only what the disk holds counts as written: a network or full disk may say so only here.
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) why = errno_text(errno);
  if (::close(fd_) != 0 && why.empty()) why = errno_text(errno);
  fd_ = -1;
  if (why.empty() && !in_place_) {
    if (rename_onto_target(why)) {
      temp_.clear();
      sync_folder(folder_of(real_target_));
    }
  }
  if (why.empty()) return true;
  error = "cannot write " + given + ": " + why + " (" + failure_note() + ")";
  discard();
  return false;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (temp_.empty()) return;
  // Only the file made here goes, should another have taken its name meanwhile.
  struct stat st {};
  if (::lstat(temp_.c_str(), &st) == 0 && st.st_dev == temp_dev_ && st.st_ino == temp_ino_)
    ::unlink(temp_.c_str());
  temp_.clear();
}

bool write_whole_file(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                      std::string& error, Existing existing, std::filesystem::path* written) {
  OutputFile out;
  if (!out.open(file, error, existing)) return false;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(out.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + file.string() + ": " + errno_text(n == 0 ? ENOSPC : errno) + " (" +
              out.failure_note() + ")";
      out.discard();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (!out.commit(error)) return false;
  if (written) *written = out.file();
  return true;
}

}  // namespace frontend
