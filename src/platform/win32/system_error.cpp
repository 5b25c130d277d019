/*
 * Turns Windows error codes into text, sorts those that mean an unusable name from the others, and
 * turns the out-of-memory codes into an exception.
 */
#include "platform/win32/system_error.h"

#include <windows.h>

#include <new>

#include "platform/win32/wide_text.h"

namespace tallex {

std::string system_message(std::uint32_t code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, which is why the address of `text` is passed. Inserts are
  // ignored because no arguments are given to fill them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) {
    message = utf8_of(std::wstring_view(text, length));
    ::LocalFree(text);
  }
  // "Access is denied." with its line end becomes "Access is denied"; when nothing is left, or the
  // code has no text, the number stands in.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}

bool means_unusable(std::uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_SHARING_VIOLATION:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

void throw_if_out_of_memory(std::uint32_t code) {
  if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) throw std::bad_alloc();
}

}  // namespace tallex
