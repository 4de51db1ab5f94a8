#pragma once
// The login screen's form.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tirna/common/error.hpp"
#include "tirna/core/wire/sign_in.hpp"

namespace tirna::gui {

enum class SignInMode : std::uint8_t { Password = 0, SecretPhrase = 1, NoPassword = 2 };

struct LoginForm {
  std::string node_address;
  std::string username;
  // Secrets: wiped (not merely cleared) once sent or when the screen closes.
  std::string password;
  std::string recovery_phrase;
  std::string info_requested_for;
  std::string invite_code;
  std::string invite_link;
  std::optional<common::Error> error;
  std::unique_ptr<core::NodeInfo> node_info;
  bool busy = false;
  SignInMode mode = SignInMode::Password;

  explicit LoginForm(std::string address) : node_address(std::move(address)) {}
  LoginForm(LoginForm&&) = default;
  LoginForm& operator=(LoginForm&&) = default;
  ~LoginForm();
};

// Overwrites the text's bytes before emptying it, so the secret does not linger in freed memory.
void wipe(std::string& text) noexcept;

}  // namespace tirna::gui
