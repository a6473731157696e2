// Test helper: the automation error number a call raises, or 0 when it raises none.
#pragma once

#include "platform/automation/error.h"

namespace tv::testing {

template <class F>
int32_t errorNumberOf(F&& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace tv::testing
