// What the demo takes from DOS and its runtime: data files, the heap, the time of day, random
// numbers, upper-casing and the end of the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/call_site.h"
#include "platform/memory.h"

namespace platform::dos {

// Runtime error numbers.
constexpr int error_file_not_found = 2;
constexpr int error_disk_read = 100;
constexpr int error_heap_overflow = 203;
constexpr int error_invalid_pointer = 204;

// An open data file, read in records of one byte.
struct File {
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* handle = nullptr;
  std::string name;
  uint32_t size = 0;
  ~File();
};

// Power-on state of the runtime: the whole free heap, the random seed 0.
void reset_runtime();

// Opens a data file by its name in the data folder; returns 0 or a DOS error number.
int open_read(File& file, std::string_view name);
uint32_t file_size(const File& file, CallSite loc = CallSite::current());
// Reads exactly count bytes; a short read ends the program with runtime error 100.
void block_read(File& file, FarPtr dest, uint32_t count, CallSite loc = CallSite::current());
void block_read(File& file, std::span<uint8_t> dest, CallSite loc = CallSite::current());
void close(File& file);

// The heap in conventional memory.
uint32_t MAXAVAIL();
uint32_t MEMAVAIL();
// Allocating more than the largest free block ends the program with runtime error 203.
FarPtr GETMEM(uint32_t size, CallSite loc = CallSite::current());
void FREEMEM(FarPtr block, uint32_t size, CallSite loc = CallSite::current());

struct TimeOfDay {
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
TimeOfDay GETTIME();

// Random numbers: RANDOM(n) is uniform in 0..n-1 (0 for n = 0).
uint16_t RANDOM(uint16_t n);
void RANDOMIZE();  // restart the sequence from the time of day
uint32_t RANDSEED();

char UPCASE(char c);

// Ends the program at once with the exit code.
[[noreturn]] void HALT(int exit_code);
// The runtime's error stop: "Runtime error N at SSSS:OOOO." then HALT(N).
[[noreturn]] void run_error(int number, CallSite loc = CallSite::current());

}  // namespace platform::dos
