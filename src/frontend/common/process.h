// The footing the program stands on before it reads its first option.
//
// A program started from a shell, a service manager or another program may be given less than
// the usual: standard streams closed (`olf >&-`), SIGPIPE left at its default (so that a closed
// reader of stderr kills the run before its captures are finished), a file size limit whose
// SIGXFSZ kills without a word. prepare_process mends all of that at once, first thing in main:
//   - any of the descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no file
//     or connection opened later (a capture, the display server's socket) takes its number and
//     receives what is meant for the terminal;
//   - SIGPIPE and SIGXFSZ are ignored: a write into a closed pipe or past the size limit then
//     fails with EPIPE or EFBIG, which the writers report as any other failed write;
//   - SIGINT, SIGTERM and SIGHUP are noted for the run's orderly end (see interrupt.h), from
//     before the first option is read, so that none is lost however early it comes.
#pragma once

namespace frontend {

void prepare_process();

}  // namespace frontend
