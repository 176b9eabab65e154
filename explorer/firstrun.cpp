/*
 * Trims a text box to the leftmost run its pattern matches, leaving empty text alone.
 */
#include "firstrun.h"

namespace explorer {

void keepFirstRun(forms::TextBox* box, const QString& text, const QRegularExpression& pattern)
{
    if (text.isEmpty())
        return;
    const QRegularExpressionMatch match = pattern.match(text);
    const QString run = match.hasMatch() ? match.captured(0) : QString();
    // Equal sizes mean the run is all of text, so nothing is set.
    if (run.size() < text.size())
        box->setText(run);
}

} // namespace explorer
