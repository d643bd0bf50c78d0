// CVException: the failures of the setup program that cannot happen in
// normal operation (no module file name, a missing string resource, a system
// folder name that does not fit). They end the setup with their message.
#pragma once

#include <string>

class CVException {
 public:
  explicit CVException(std::string message, int code = 0) : message_(std::move(message)), code_(code) {}
  const std::string& Message() const { return message_; }
  int Code() const { return code_; }

 private:
  std::string message_;
  int code_;
};

inline constexpr char kInvalidModuleHandle[] = "Invalid module handle";
inline constexpr char kInvalidResource[] = "Invalid resource";
inline constexpr char kBufferTooSmall[] = "Buffer too small";
