#include "frontend/common/interrupt.h"

#include <csignal>

#include "frontend/common/script.h"

namespace frontend {
namespace {

volatile std::sig_atomic_t noted = 0;

extern "C" void note_signal(int signal) { noted = signal; }

}  // namespace

void catch_interruptions() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    // An ignored SIGINT or SIGHUP is the starter's word and stays so: a shell starts its
    // background jobs with SIGINT ignored, so that Ctrl+C at the terminal reaches only the job in
    // front, and nohup ignores SIGHUP, so that the run outlives the terminal. SIGTERM, the word
    // of whoever means to end the run, is always taken.
    struct sigaction before {};
    if (s != SIGTERM && sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
      continue;
    sigaction(s, &action, nullptr);
  }
}

int interruption() { return noted; }

void clear_interruption() { noted = 0; }

std::string interruption_message(int signal, uint64_t t_us) {
  return "interrupted by " + signal_name(signal) + " at " + seconds_text(t_us) +
         " s; what was captured until then is kept";
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace frontend
