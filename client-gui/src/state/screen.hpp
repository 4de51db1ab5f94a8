#pragma once
// What the window shows: the login form, a new account's recovery phrase, or the signed-in window.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "state/login_form.hpp"
#include "state/ui_state.hpp"
#include "tirna/backend/secret_text.hpp"

namespace tirna::gui {

struct LoginScreen {
  LoginForm form;
};

struct RecoveryPhraseScreen {
  backend::SecretText phrase;
  std::string username;
  std::string address;
  std::vector<core::StoredConversation> conversations;
  Uuid user_id;
  bool saved = false;
};

struct MainScreen {
  std::unique_ptr<UiState> state;
};

using Screen = std::variant<LoginScreen, RecoveryPhraseScreen, MainScreen>;

}  // namespace tirna::gui
