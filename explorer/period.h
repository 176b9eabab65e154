// One entry of the filter dialog's period list: a bar period in minutes and its display name.
#ifndef EXPLORER_PERIOD_H
#define EXPLORER_PERIOD_H

#include "texts.h"

#include <cstdint>
#include <string>

namespace explorer {

class Period {
public:
    // name is the text of textId in the program's text table.
    Period(uint32_t minutes, TextId textId);

    // The text the list shows for the entry.
    const std::string& toString() const { return name; }

    uint32_t minutes;
    std::string name;
};

} // namespace explorer

#endif
