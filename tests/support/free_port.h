// A loopback port for a test server to listen on.
#pragma once

namespace tv::test {

// A port on 127.0.0.1 that nothing listens on right now (the system picks it); throws
// std::runtime_error when none can be had. Another program may still take it before the
// caller does, so callers retry a start that fails on a taken port.
int freeLoopbackPort();
// The same below 32768, for peers whose address goes through a 16-bit signed port (the
// system's own picks lie above it).
int freeLowLoopbackPort();

}  // namespace tv::test
