// Fetch settings in tests: put back after the test, and retries whose pauses go unnoticed.
#pragma once

#include "platform/http/http.h"

namespace tv::test {

// Restores the fetch settings in force when it was made.
struct FetchSettingsGuard {
  http::Settings saved = http::settings();
  ~FetchSettingsGuard() { http::setSettings(saved); }
};

// The settings in force, with `retries` more tries after pauses of a few milliseconds.
inline http::Settings quickRetries(int retries) {
  http::Settings s = http::settings();
  s.retries = retries;
  s.backoffBaseMs = 1;
  s.backoffMaxMs = 5;
  return s;
}

}  // namespace tv::test
