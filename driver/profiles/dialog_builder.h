// Small constructors for the templates, so that each template reads as its list
// of controls. Every control is a visible child; the style adds the rest.
#pragma once

#include <string>
#include <vector>

#include "win16/resources.h"

// Builds dialogs and controls as plain values, so that a template is one dialog() call with its
// items nested inside. The button kinds all go through button(), which adds the child and visible
// bits; label() and edit() add them themselves. Styles are only ORed in, so a caller can add bits
// but not remove one.
constexpr DWORD dialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Not an automatic style: a click only notifies the dialog, whose code must move the mark.
constexpr DWORD plainRadio = BS_RADIOBUTTON;
// No automatic toggling here either.
constexpr DWORD plainCheckBox = BS_CHECKBOX | WS_TABSTOP;

// The values fill DialogItemTemplate by position; swapped coordinates would still compile.
inline DialogItemTemplate button(WORD id, std::string text, DWORD style, INT16 x, INT16 y, INT16 cx, INT16 cy) {
    return {id, "BUTTON", std::move(text), WS_CHILD | WS_VISIBLE | style, x, y, cx, cy};
}
inline DialogItemTemplate pushButton(WORD id, std::string text, INT16 x, INT16 y, INT16 cx, INT16 cy) {
    return button(id, std::move(text), BS_PUSHBUTTON | WS_TABSTOP, x, y, cx, cy);
}
inline DialogItemTemplate defaultButton(WORD id, std::string text, INT16 x, INT16 y, INT16 cx, INT16 cy) {
    return button(id, std::move(text), BS_DEFPUSHBUTTON | WS_TABSTOP, x, y, cx, cy);
}
inline DialogItemTemplate groupBox(WORD id, std::string text, INT16 x, INT16 y, INT16 cx, INT16 cy) {
    return button(id, std::move(text), BS_GROUPBOX, x, y, cx, cy);
}
inline DialogItemTemplate label(WORD id, std::string text, DWORD style, INT16 x, INT16 y, INT16 cx, INT16 cy) {
    return {id, "STATIC", std::move(text), WS_CHILD | WS_VISIBLE | style, x, y, cx, cy};
}
inline DialogItemTemplate edit(WORD id, DWORD style, INT16 x, INT16 y, INT16 cx, INT16 cy) {
    return {id, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y, cx, cy};
}
// Positions and sizes are dialog units, which scale with the font: another face or size resizes
// the whole dialog.
inline DialogTemplate dialog(WORD id, std::string caption, INT16 x, INT16 y, INT16 cx, INT16 cy,
                             std::vector<DialogItemTemplate> items, DWORD extraStyle = 0) {
    return {id, std::move(caption), dialogStyle | extraStyle, x, y, cx, cy, "MS Sans Serif", 8, std::move(items)};
}

// The templates of this build, composed from its profile.
DialogTemplate noScopeTemplate();
DialogTemplate acquireTemplate();
DialogTemplate sendTemplate();
DialogTemplate invalidClockRateTemplate();
DialogTemplate clockRateTemplate();
DialogTemplate detailTemplate();
std::vector<StringResource> stringTable();
