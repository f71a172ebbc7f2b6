// The program's calls into its page, linked into olf.js. Each hands over to the page's own code
// (Module.page, set up by olf-worker.js) so that the page keeps its logic in one place.
mergeInto(LibraryManager.library, {
  olf_page_now_us: function () {
    return Module.page.nowUs();
  },
  // A yield point: the program's stack is put aside while the page has its turn. It wakes with
  // the moment the page asks for instead (a seek), or -1.
  olf_page_sleep_until: function (tUs) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.sleepUntil(tUs, wakeUp);
    });
  },
  olf_page_real_time: function (tUs) {
    Module.page.realTime(tUs);
  },
  olf_page_play: function (samples, count) {
    Module.page.play(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
  },
  olf_page_show_final: function () {
    Module.page.showFinal();
  },
  olf_page_ended: function (code) {
    Module.page.ended(code);
  },
  olf_page_wait_for_seek: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.waitForSeek(wakeUp);
    });
  },
  olf_page_message: function (text) {
    Module.page.message(UTF8ToString(text));
  },
});
