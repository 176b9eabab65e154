// The program's date-time picker: a QDateTimeEdit that reads and writes its value as calendar
// fields, as a 64-bit file time or as seconds since 1970. The fields are UTC both ways; the
// machine's time zone never enters a conversion.
#ifndef EXPLORER_DTP_H
#define EXPLORER_DTP_H

#include "form.h"

#include <QDateTimeEdit>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

class QCheckBox;

namespace explorer {

// Calendar fields of one instant, laid out like the Windows record of the same name. wDayOfWeek
// (0 = Sunday) is filled on reading and ignored on writing.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;

    friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

// The display format of every date-time picker of the program: four-digit year, month, day,
// 24-hour hour and minute; no seconds.
inline constexpr const char* pickerFormat = "yyyy'.'MM'.'dd' 'HH':'mm";

// File time of 1970-01-01 00:00:00 and file-time units (100 ns) per second.
inline constexpr int64_t unixEpochFileTime = 116444736000000000;
inline constexpr int64_t fileTimeUnitsPerSecond = 10000000;

// Calendar fields to a file time (100 ns units since 1601-01-01 00:00:00). Fails (returns
// false, out untouched) unless every field is in range: year 1601-30827, month 1-12, day within
// its month, hour < 24, minute < 60, second < 60, milliseconds < 1000.
bool systemTimeToFileTime(const SYSTEMTIME& st, int64_t& fileTime);

// File time to calendar fields, sub-millisecond units dropped. Fails (returns false, out
// untouched) for a negative file time.
bool fileTimeToSystemTime(int64_t fileTime, SYSTEMTIME& st);

// The picker's failure to deliver a value.
class DTPException : public std::runtime_error {
public:
    explicit DTPException(const std::string& message) : std::runtime_error(message) {}
};

// The control's window exists once the form that holds it has its window (forms::Form); until
// then the value can be neither set nor read.
class DateTimePicker : public QDateTimeEdit, public forms::CreationAware {
public:
    // customFormat is applied once the control's window exists; an empty one keeps the default
    // display format.
    explicit DateTimePicker(const std::string& customFormat, QWidget* parent = nullptr);

    // Up-down arrows in place of the drop-down calendar. Takes effect at once; the getter reports
    // the setting whether or not the window exists.
    void showUpDown(bool value);
    bool showUpDown() const;

    // A check box by which the value can be left unselected; a cleared box makes getSystemTime
    // fail with "Checkbox is not selected.".
    void showCheckBox(bool value);
    bool showCheckBox() const;

    // Sets the value and checks the check box. Does nothing without a window, or when st is not a
    // valid date and time or lies outside the picker's range.
    void setSystemTime(const SYSTEMTIME& st);
    // The value; the all-zero record without a window. Throws DTPException when the check box is
    // cleared or the value cannot be read.
    SYSTEMTIME getSystemTime();

    const std::string& customFormat() const;

    // The earliest and latest values the picker accepts. Without a window, or for a record that
    // is not a valid date and time, nothing changes.
    void minDate(SYSTEMTIME st);
    void maxDate(SYSTEMTIME st);

    // The value as a file time; 0 when the fields do not convert (as without a window).
    int64_t fileTime();
    // The value as seconds since 1970-01-01 00:00:00, truncated toward zero.
    int64_t unixTime();
    // Sets the value from a file time; a negative one leaves the value as it is.
    void fileTime(int64_t value);
    // Sets the value from seconds since 1970-01-01 00:00:00.
    void unixTime(int32_t value);

    // The size a picker has before it is placed.
    static QSize defaultSize() { return {100, 24}; }

protected:
    // Runs once, when the window has been created: applies the format and starts the value at
    // the machine's current local date and time, as the system picker does.
    void onHandleCreated() override;

    void resizeEvent(QResizeEvent* e) override;

private:
    void placeCheckBox();
    void onCheckToggled(bool checked);

    std::string customFormat_;
    bool upDown_ = false;
    QCheckBox* checkBox_ = nullptr;
};

} // namespace explorer

#endif
