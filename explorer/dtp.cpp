/*
 * Converts between SYSTEMTIME calendar fields and file times (100 ns units since 1601-01-01) with
 * civil-date arithmetic. On top of that it implements DateTimePicker, a QDateTimeEdit held in UTC
 * throughout. Setters turn a SYSTEMTIME into a validated UTC QDateTime and call setDateTime;
 * getSystemTime reads dateTime back into fields. The file-time and Unix-time accessors go through
 * those two field conversions. Reading or setting the value needs the window (isHandleCreated);
 * onHandleCreated then applies the custom format and the current time. The optional check box is a
 * child QCheckBox drawn over the left of the line edit, and clearing it makes the control
 * read-only.
 */
#include "dtp.h"

#include "calendar.h"

#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QStyle>
#include <QTime>

namespace explorer {

namespace {

constexpr int64_t unitsPerMillisecond = 10000;
constexpr int64_t millisecondsPerDay = 86400000;

// File times count from 1601-01-01.
constexpr int64_t daysFrom1601To1970 = -qtb::core::daysFromCivil(1601, 1, 1);

bool isValidSystemTime(const SYSTEMTIME& st)
{
    // The seconds limit of 60 leaves no room for a leap second; isCivilDate checks the month and
    // the day within the month.
    return st.wYear >= 1601 && st.wYear <= 30827 && qtb::core::isCivilDate(st.wYear, st.wMonth, st.wDay) &&
           st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// The fields as a UTC QDateTime; invalid when they do not form a valid date and time.
QDateTime toDateTime(const SYSTEMTIME& st)
{
    if (!isValidSystemTime(st))
        return {};
    return QDateTime(QDate(st.wYear, st.wMonth, st.wDay),
                     QTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds), Qt::UTC);
}

} // namespace

bool systemTimeToFileTime(const SYSTEMTIME& st, int64_t& fileTime)
{
    if (!isValidSystemTime(st))
        return false;
    // For example, 1601-01-02 00:00:00.001 gives days 1 and ms 1, so the file time is (86400000 +
    // 1) * 10000 = 864000010000.
    const int64_t days = qtb::core::daysFromCivil(st.wYear, st.wMonth, st.wDay) + daysFrom1601To1970;
    const int64_t ms = ((int64_t{st.wHour} * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
    fileTime = (days * millisecondsPerDay + ms) * unitsPerMillisecond;
    return true;
}

bool fileTimeToSystemTime(int64_t fileTime, SYSTEMTIME& st)
{
    // st is left untouched on this failure.
    if (fileTime < 0)
        return false;
    // Integer division drops sub-millisecond units: 864000019999 gives totalMs 86400001, so days 1
    // and ms 1.
    const int64_t totalMs = fileTime / unitsPerMillisecond;
    const int64_t days = totalMs / millisecondsPerDay;
    int64_t ms = totalMs % millisecondsPerDay;
    const qtb::core::CivilDate date = qtb::core::civilFromDays(days - daysFrom1601To1970);
    SYSTEMTIME out;
    out.wYear = static_cast<uint16_t>(date.year);
    out.wMonth = static_cast<uint16_t>(date.month);
    out.wDay = static_cast<uint16_t>(date.day);
    // Day 0 gives 1 (Monday), and day 6, 1601-01-07, gives 0 (Sunday).
    out.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7); // 1601-01-01 was a Monday
    out.wMilliseconds = static_cast<uint16_t>(ms % 1000);
    ms /= 1000;
    out.wSecond = static_cast<uint16_t>(ms % 60);
    ms /= 60;
    out.wMinute = static_cast<uint16_t>(ms % 60);
    // ms is below one day, so the hours left are below 24.
    out.wHour = static_cast<uint16_t>(ms / 60);
    st = out;
    return true;
}

DateTimePicker::DateTimePicker(const std::string& customFormat, QWidget* parent)
    : QDateTimeEdit(parent), customFormat_(customFormat)
{
    // Every value is held in UTC. The range is set after switching to UTC, in UTC itself: the
    // default one, given in local time, would move with the machine's zone.
    setTimeSpec(Qt::UTC);
    setDateTimeRange(QDateTime(QDate(1752, 9, 14), QTime(0, 0), Qt::UTC),
                     QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    // This start value holds only until onHandleCreated replaces it with the current time.
    setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
    setCalendarPopup(true);
    resize(defaultSize());
}

void DateTimePicker::showUpDown(bool value)
{
    upDown_ = value;
    // The arrows show whenever the calendar popup is off; upDown_ keeps the setting for the
    // getter.
    setCalendarPopup(!value);
}

bool DateTimePicker::showUpDown() const
{
    return upDown_;
}

void DateTimePicker::showCheckBox(bool value)
{
    // An unchanged setting returns early, so a second call cannot create a second box.
    if (value == showCheckBox())
        return;
    if (value) {
        // A child of the picker, so Qt deletes it with the picker. NoFocus keeps keyboard focus in
        // the fields.
        checkBox_ = new QCheckBox(this);
        checkBox_->setChecked(true);
        checkBox_->setFocusPolicy(Qt::NoFocus);
        connect(checkBox_, &QCheckBox::toggled, this, [this](bool checked) { onCheckToggled(checked); });
        placeCheckBox();
        checkBox_->show();
    } else {
        delete checkBox_;
        checkBox_ = nullptr;
        // The text margin reserved for the box is released, and the fields are re-enabled so a
        // removed, cleared box cannot leave the picker locked.
        lineEdit()->setTextMargins(0, 0, 0, 0);
        onCheckToggled(true);
    }
}

bool DateTimePicker::showCheckBox() const
{
    return checkBox_ != nullptr;
}

void DateTimePicker::placeCheckBox()
{
    if (!checkBox_)
        return;
    const QSize box = checkBox_->sizeHint();
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The box sits inside the frame and is centred vertically; the text margin shifts the fields
    // past its width plus 2 pixels so the box hides no digits.
    checkBox_->setGeometry(frame + 2, (height() - box.height()) / 2, box.width(), box.height());
    lineEdit()->setTextMargins(box.width() + 2, 0, 0, 0);
}

void DateTimePicker::onCheckToggled(bool checked)
{
    // A cleared box leaves the value unselected: the fields grey out and cannot be changed.
    setReadOnly(!checked);
    lineEdit()->setEnabled(checked);
}

void DateTimePicker::resizeEvent(QResizeEvent* e)
{
    QDateTimeEdit::resizeEvent(e);
    // The base class runs first, so the box is placed for the new height.
    placeCheckBox();
}

void DateTimePicker::setSystemTime(const SYSTEMTIME& st)
{
    if (!isHandleCreated())
        return;
    const QDateTime value = toDateTime(st);
    // An out-of-range value is ignored rather than clamped, so the shown value stays as it was.
    if (!value.isValid() || value < minimumDateTime() || value > maximumDateTime())
        return;
    setDateTime(value);
    if (checkBox_)
        checkBox_->setChecked(true);
}

SYSTEMTIME DateTimePicker::getSystemTime()
{
    SYSTEMTIME st;
    if (!isHandleCreated())
        return st;
    // This check comes before any reading, so a cleared box always throws, whatever the value.
    if (checkBox_ && !checkBox_->isChecked())
        throw DTPException("Checkbox is not selected.");
    const QDateTime value = dateTime().toUTC();
    // This keeps the fields within the years systemTimeToFileTime accepts.
    if (!value.isValid() || value.date().year() < 1601 || value.date().year() > 30827)
        throw DTPException("Could not get time information.");
    const QDate date = value.date();
    const QTime time = value.time();
    st.wYear = static_cast<uint16_t>(date.year());
    st.wMonth = static_cast<uint16_t>(date.month());
    // Qt counts Monday 1 to Sunday 7; % 7 turns Sunday into 0 and leaves the others as they are.
    st.wDayOfWeek = static_cast<uint16_t>(date.dayOfWeek() % 7);
    st.wDay = static_cast<uint16_t>(date.day());
    st.wHour = static_cast<uint16_t>(time.hour());
    st.wMinute = static_cast<uint16_t>(time.minute());
    st.wSecond = static_cast<uint16_t>(time.second());
    st.wMilliseconds = static_cast<uint16_t>(time.msec());
    return st;
}

const std::string& DateTimePicker::customFormat() const
{
    return customFormat_;
}

void DateTimePicker::minDate(SYSTEMTIME st)
{
    const QDateTime value = toDateTime(st);
    if (isHandleCreated() && value.isValid())
        setMinimumDateTime(value);
}

void DateTimePicker::maxDate(SYSTEMTIME st)
{
    const QDateTime value = toDateTime(st);
    if (isHandleCreated() && value.isValid())
        setMaximumDateTime(value);
}

int64_t DateTimePicker::fileTime()
{
    int64_t value = 0;
    // The result is ignored: a failed conversion, such as the all-zero record without a window,
    // leaves 0. A DTPException from getSystemTime passes on.
    systemTimeToFileTime(getSystemTime(), value);
    return value;
}

int64_t DateTimePicker::unixTime()
{
    // Division truncates toward zero: 1.5 s after 1970 gives 1, and 1.5 s before gives -1.
    return (fileTime() - unixEpochFileTime) / fileTimeUnitsPerSecond;
}

void DateTimePicker::fileTime(int64_t value)
{
    SYSTEMTIME st;
    // On a negative value st stays all-zero; setSystemTime then rejects year 0 as invalid, so the
    // value does not change.
    fileTimeToSystemTime(value, st);
    setSystemTime(st);
}

void DateTimePicker::unixTime(int32_t value)
{
    // Widening before the multiply keeps the product out of int32 overflow: value 1 gives
    // unixEpochFileTime + 10000000.
    fileTime(int64_t{value} * fileTimeUnitsPerSecond + unixEpochFileTime);
}

void DateTimePicker::onHandleCreated()
{
    if (!customFormat_.empty())
        setDisplayFormat(QString::fromStdString(customFormat_));
    const QDateTime local = QDateTime::currentDateTime();
    // The local wall-clock fields are relabelled as UTC, so the picker shows local time without a
    // zone shift.
    setDateTime(QDateTime(local.date(), local.time(), Qt::UTC));
}

} // namespace explorer
