#include "widgets/secret_field.hpp"

#include "state/login_form.hpp"
#include "tirna/platform/ui/text_field.hpp"

namespace tirna::gui {

backend::SecretText move_out_secret(std::string& field) {
  backend::SecretText secret(field.begin(), field.end());
  wipe_secret_field(field);
  return secret;
}

void wipe_secret_field(std::string& field) {
  wipe(field);
  platform::ui::wipe_text_field_state();  // the toolkit's edit buffer and undo history held it too
}

}  // namespace tirna::gui
