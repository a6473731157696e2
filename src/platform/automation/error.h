// The raised automation error (number, source, description) and the host's run-time errors.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tv {

class AutomationError : public std::runtime_error {
 public:
  AutomationError(int32_t number, std::string source, std::string description)
      : std::runtime_error(description), number(number), source(std::move(source)),
        description(std::move(description)) {}
  int32_t number;
  std::string source;
  std::string description;
};

// The host's run-time error numbers used by the conversions and the by-name layer.
namespace err {
constexpr int32_t TypeMismatch = 13;
constexpr int32_t Overflow = 6;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t InvalidProcedureCall = 5;
constexpr int32_t InternalError = 51;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t CannotCreateObject = 429;
constexpr int32_t MemberNotFound = 438;
constexpr int32_t ArgumentNotOptional = 449;
constexpr int32_t WrongArgumentCount = 450;
}  // namespace err

// The usual description of one of the host's run-time error numbers.
std::string errorDescription(int32_t number);

// Raises one of the host's run-time errors with its usual description.
[[noreturn]] void raise(int32_t number, const std::string& source = "Tolvamer");

}  // namespace tv
