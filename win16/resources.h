// Resources a module carries: its string table and its dialog templates, found by
// id in the module of an instance handle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win16/types.h"

struct StringResource {
    WORD id;
    std::string text;
};

// One control of a dialog template; geometry in dialog units.
struct DialogItemTemplate {
    WORD id;
    std::string className;  // "BUTTON", "EDIT" or "STATIC"
    std::string text;
    DWORD style;
    INT16 x, y, cx, cy;
};

struct DialogTemplate {
    WORD id;
    std::string caption;
    DWORD style;
    INT16 x, y, cx, cy;
    std::string fontName;
    WORD pointSize;
    std::vector<DialogItemTemplate> items;
};

struct ModuleResources {
    std::vector<StringResource> strings;
    std::vector<DialogTemplate> dialogs;
};

// Copies string `id` of the instance's module into the buffer, at most bufferMax - 1
// characters and a NUL; returns the characters copied, 0 when there is no such string.
WIN16API INT16 LoadString(HINSTANCE instance, UINT id, LPSTR buffer, INT16 bufferMax);

namespace win16 {

// The template `id` of the instance's module, or nullptr.
WIN16API const DialogTemplate* findDialogTemplate(HINSTANCE instance, WORD id);
// The same as a copy that stays while a dialog holds it, after the module is gone; one
// copy serves every dialog of one load of the module.
WIN16API std::shared_ptr<const DialogTemplate> dialogTemplateCopy(HINSTANCE instance, WORD id);

}  // namespace win16
