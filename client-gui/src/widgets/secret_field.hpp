#pragma once
// Taking a typed secret out of its field: the field's string and the toolkit's edit buffer are
// wiped, so the secret lives on only in the returned zeroing string.

#include <string>

#include "tirna/backend/secret_text.hpp"

namespace tirna::gui {

backend::SecretText move_out_secret(std::string& field);

// Wipes the field's string and the toolkit's edit buffer (a form that closes).
void wipe_secret_field(std::string& field);

}  // namespace tirna::gui
