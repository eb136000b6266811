#include <string>

#include "driver/core/control_ids.h"
#include "driver/profiles/dialog_builder.h"

// The caption is set when the dialog opens, with the address that did not answer.
DialogTemplate noScopeTemplate() {
    std::string searchText = std::string("&Search the Bus for any ") + modelProfile.modelLabel;
    return dialog(dialogIds::noScope, std::string("No ") + modelProfile.modelLabel + " on GPIB", 20, 30, 190, 72,
                  {
                      defaultButton(controlIds::retryAtAddress, "&Retry at this Address", 10, 8, 170, 14),
                      pushButton(modelProfile.searchId, searchText, 10, 28, 170, 14),
                      pushButton(IDCANCEL, "&Cancel", 10, 48, 170, 14),
                  });
}
