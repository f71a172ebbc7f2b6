#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace platform::dos {
namespace {

// The heap starts above the program's code and data and ends below the video memory.
constexpr uint32_t heap_base = 0x10000;
constexpr uint32_t heap_limit = 0xA0000;
constexpr uint32_t heap_granule = 8;

struct FreeBlock {
  uint32_t start = 0;
  uint32_t size = 0;
};

std::vector<FreeBlock> free_blocks;  // sorted by start, never adjacent
uint32_t heap_end = heap_base;
uint32_t rand_seed = 0;

uint32_t granules(uint32_t size) { return (size + heap_granule - 1) / heap_granule * heap_granule; }

// The code segment of a calling unit in the runtime error's report: a number made from its
// source file's own name (not the folder, which differs between checkouts), so that a report
// reads the same from every build and every compiler.
uint16_t code_segment_of(std::string_view file) {
  if (const size_t slash = file.find_last_of('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<uint16_t>(hash ^ (hash >> 16));
}

}  // namespace

void reset_runtime() {
  const uint32_t size =
      std::min(settings().free_heap_bytes, heap_limit - heap_base) / heap_granule * heap_granule;
  heap_end = heap_base + size;
  free_blocks.clear();
  if (size) free_blocks.push_back({heap_base, size});
  rand_seed = 0;
}

File::~File() {
  if (handle) std::fclose(handle);
}

int open_read(File& file, std::string_view name) {
  close(file);
  // Only plain file names of the data folder are opened: no folders, no way out of it.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." ||
      name == "..")
    return error_file_not_found;
  const auto path = settings().data_dir / std::string(name);
  // Opened without blocking (a FIFO would otherwise wait for a writer for good) and kept only if
  // it is a regular file: a folder, a FIFO or a device in its place counts as not there.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error_file_not_found;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return error_file_not_found;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return error_file_not_found;
  }
  file.handle = f;
  file.name = std::string(name);
  // A size past 4 GB cannot be told in DOS's 32 bits; no data file comes near it.
  file.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return 0;
}

uint32_t file_size(const File& file, CallSite loc) {
  if (!file.handle) run_error(103, loc);  // file not open
  return file.size;
}

void block_read(File& file, std::span<uint8_t> dest, CallSite loc) {
  if (!file.handle) run_error(103, loc);
  const size_t got = std::fread(dest.data(), 1, dest.size(), file.handle);
  if (got != dest.size()) run_error(error_disk_read, loc);
}

void block_read(File& file, FarPtr dest, uint32_t count, CallSite loc) {
  if (!file.handle) run_error(103, loc);
  std::vector<uint8_t> buffer(count);
  const size_t got = std::fread(buffer.data(), 1, count, file.handle);
  // What was read stands in memory even when the read falls short.
  const uint32_t at = linear(dest);
  for (size_t i = 0; i < got; ++i) memory::poke(at + static_cast<uint32_t>(i), buffer[i]);
  if (got != count) run_error(error_disk_read, loc);
}

void close(File& file) {
  if (file.handle) std::fclose(file.handle);
  file.handle = nullptr;
}

uint32_t MAXAVAIL() {
  uint32_t best = 0;
  for (const auto& b : free_blocks) best = std::max(best, b.size);
  return best;
}

uint32_t MEMAVAIL() {
  uint32_t sum = 0;
  for (const auto& b : free_blocks) sum += b.size;
  return sum;
}

FarPtr GETMEM(uint32_t size, CallSite loc) {
  const uint32_t need = granules(std::max<uint32_t>(size, 1));
  for (auto it = free_blocks.begin(); it != free_blocks.end(); ++it) {
    if (it->size < need) continue;
    const uint32_t start = it->start;
    it->start += need;
    it->size -= need;
    if (it->size == 0) free_blocks.erase(it);
    return normalised(start);
  }
  run_error(error_heap_overflow, loc);
}

void FREEMEM(FarPtr block, uint32_t size, CallSite loc) {
  const uint32_t start = linear(block);
  const uint32_t len = granules(std::max<uint32_t>(size, 1));
  if (start < heap_base || start + len > heap_end || (start - heap_base) % heap_granule)
    run_error(error_invalid_pointer, loc);
  auto it = std::lower_bound(free_blocks.begin(), free_blocks.end(), start,
                             [](const FreeBlock& b, uint32_t s) { return b.start < s; });
  // A block that overlaps free memory was never handed out (or is released twice).
  if (it != free_blocks.end() && it->start < start + len) run_error(error_invalid_pointer, loc);
  if (it != free_blocks.begin() && std::prev(it)->start + std::prev(it)->size > start)
    run_error(error_invalid_pointer, loc);
  it = free_blocks.insert(it, FreeBlock{start, len});
  if (auto next = std::next(it); next != free_blocks.end() && it->start + it->size == next->start) {
    it->size += next->size;
    free_blocks.erase(next);
  }
  if (it != free_blocks.begin()) {
    auto prev = std::prev(it);
    if (prev->start + prev->size == it->start) {
      prev->size += it->size;
      free_blocks.erase(it);
    }
  }
}

TimeOfDay GETTIME() {
  constexpr uint64_t day_cs = 24ull * 3600 * 100;
  const uint64_t cs = (settings().start_time_of_day_cs + clock::now_us() / 10000) % day_cs;
  TimeOfDay t;
  t.hour = static_cast<uint16_t>(cs / 360000);
  t.minute = static_cast<uint16_t>(cs / 6000 % 60);
  t.second = static_cast<uint16_t>(cs / 100 % 60);
  t.hundredths = static_cast<uint16_t>(cs % 100);
  return t;
}

uint16_t RANDOM(uint16_t n) {
  rand_seed = rand_seed * 134775813u + 1u;
  return static_cast<uint16_t>((uint64_t{rand_seed} * n) >> 32);
}

void RANDOMIZE() {
  const TimeOfDay t = GETTIME();
  rand_seed = (uint32_t{t.hour} << 24) | (uint32_t{t.minute} << 16) | (uint32_t{t.second} << 8) |
              t.hundredths;
}

uint32_t RANDSEED() { return rand_seed; }

char UPCASE(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void HALT(int exit_code) { throw ProgramExit{exit_code & 0xFF}; }

void run_error(int number, CallSite loc) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.", number,
                static_cast<unsigned>(code_segment_of(loc.file_name())),
                static_cast<unsigned>(loc.line() & 0xFFFF));
  console::mirror_to_stderr();
  console::WRITELN(text);
  HALT(number);
}

}  // namespace platform::dos
