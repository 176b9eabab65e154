// Message boxes: modal, owned by the window that is active when they appear.
#ifndef FORMS_MESSAGEBOX_H
#define FORMS_MESSAGEBOX_H

#include "form.h"

#include <string_view>

namespace forms {

enum class MessageBoxButtons { OK, YesNo };
enum class MessageBoxIcon { None, Error, Question, Warning, Information };

// Shows text under caption with one button set and one icon; returns OK, Yes or No.
DialogResult msgBox(std::string_view text, std::string_view caption,
                    MessageBoxButtons buttons = MessageBoxButtons::OK,
                    MessageBoxIcon icon = MessageBoxIcon::None);

} // namespace forms

#endif
