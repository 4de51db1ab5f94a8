#include "state/login_form.hpp"

#include <cstring>

namespace tirna::gui {

void wipe(std::string& text) noexcept {
  // explicit_bzero is not optimised away as a dead store would be.
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

LoginForm::~LoginForm() {
  wipe(password);
  wipe(recovery_phrase);
}

}  // namespace tirna::gui
