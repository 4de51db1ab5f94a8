/*
 * Offers a save dialog by turning a SaveRequest into the option dictionary of a "SaveFile" call,
 * which ask_file_chooser carries out and answers.
 */
#include "tirna/platform/desktop/save_dialog.hpp"

#include <vector>

#include "file_chooser.hpp"

namespace tirna::platform::desktop {

namespace {

class PortalSaveDialog final : public SaveDialog {
 public:
  SaveChoice choose(const SaveRequest& request) override {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.suggested_name.c_str()));
    std::vector<FileFilter> filters;
    // Each request filter holds a single extension, while FileFilter takes a list, so it becomes a
    // list of one.
    for (const SaveFilter& filter : request.filters) filters.push_back({filter.name, {filter.extension}});
    add_filters(options, filters);
    return ask_file_chooser("SaveFile", options, "the save dialog");
  }
};

}  // namespace

std::unique_ptr<SaveDialog> portal_save_dialog() { return std::make_unique<PortalSaveDialog>(); }

}  // namespace tirna::platform::desktop
