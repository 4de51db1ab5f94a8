/*
 * Lets the user choose a file to open, by packing the request's filters into an option dictionary
 * and leaving the dialog to ask_file_chooser.
 */
#include "tirna/platform/desktop/open_dialog.hpp"

#include "file_chooser.hpp"

namespace tirna::platform::desktop {

OpenChoice portal_open_file(const OpenRequest& request) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  add_filters(options, request.filters);
  return ask_file_chooser("OpenFile", options, "the open dialog");
}

}  // namespace tirna::platform::desktop
