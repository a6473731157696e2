// "Resume on error": the collection classes' loading and bookkeeping steps skip a step that
// fails and carry on to the operation's stated failure value (a field left 0 or empty, a
// cache entry left as it was). One named helper, so every such place says so and why.
#pragma once

#include <exception>
#include <string_view>

namespace tv::collect {

// Runs step. An ordinary failure inside it (database, fetch, conversion) is dropped and
// false comes back; `why` states, for the reader, why going on is right there. The page's
// own unwinding (Response.End, Redirect) is no ordinary failure and passes through.
template <class Step>
bool resumeOnError(std::string_view why, Step&& step) {
  (void)why;
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv::collect
