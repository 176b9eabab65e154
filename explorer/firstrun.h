// Text boxes that keep only the first run of the characters they allow: the editor's price,
// volume and spread boxes and the filter dialog's custom separator box pass every change of
// their text through keepFirstRun.
#ifndef EXPLORER_FIRSTRUN_H
#define EXPLORER_FIRSTRUN_H

#include "controls.h"

#include <QRegularExpression>
#include <QString>

namespace explorer {

// Replaces the text of box by the first run of text that pattern matches (the leftmost match),
// or by the empty text when pattern matches nothing, unless that run is all of text; an empty
// text is left as it is. text is the box's text as the caller reads it. A text that is not valid
// UTF-16 has no run. The replacement raises the box's change again; that pass changes nothing.
void keepFirstRun(forms::TextBox* box, const QString& text, const QRegularExpression& pattern);

} // namespace explorer

#endif
