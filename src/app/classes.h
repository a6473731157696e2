// Registers every public class of the component with the ProgID registry.
#pragma once

namespace tv::app {

// Safe to call more than once.
void registerAllClasses();

}  // namespace tv::app
