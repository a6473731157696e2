// The host's run-time errors with the descriptions pages and callers show.
#include "platform/automation/error.h"

namespace tv {

// Only the numbers listed in err:: get their specific text. Any other number, including
// application-defined ones, gets the generic application-defined text.
std::string errorDescription(int32_t number) {
  switch (number) {
    case err::InvalidProcedureCall: return "Invalid procedure call or argument";
    case err::Overflow: return "Overflow";
    case err::SubscriptOutOfRange: return "Subscript out of range";
    case err::TypeMismatch: return "Type mismatch";
    case err::InternalError: return "Internal error";
    case err::ObjectRequired: return "Object required";
    case err::CannotCreateObject: return "ActiveX component can't create object";
    case err::MemberNotFound: return "Object doesn't support this property or method";
    case err::ArgumentNotOptional: return "Argument not optional";
    case err::WrongArgumentCount: return "Wrong number of arguments or invalid property assignment";
    default: return "Application-defined or object-defined error";
  }
}

// For example, raise(err::Overflow) throws AutomationError{6, "Tolvamer", "Overflow"}. The
// description also becomes what() through std::runtime_error.
void raise(int32_t number, const std::string& source) {
  throw AutomationError(number, source, errorDescription(number));
}

}  // namespace tv
