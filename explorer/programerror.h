// The program's own failures: a file that cannot be opened as asked, a CSV file that cannot be
// written, separators that cannot go together. Each is raised as ProgramError, whose message is
// the text of the program's text table for the failure (invalidCsvParameters to writeError),
// looked up when it happens.
#ifndef EXPLORER_PROGRAMERROR_H
#define EXPLORER_PROGRAMERROR_H

#include "texts.h"

#include <stdexcept>

namespace explorer {

// A failure of the program's routines; what() is the text of textId.
class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(TextId textId);
    TextId textId() const { return textId_; }

private:
    TextId textId_;
};

} // namespace explorer

#endif
