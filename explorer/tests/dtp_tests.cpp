// Tests of the date-time picker: the calendar conversions, and the picker's value as fields,
// file time and Unix time. The executable runs under several TZ values; every expectation holds
// whatever the machine's zone.
#include "dtp.h"

#include "controls.h"
#include "form.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>

using namespace explorer;

namespace {

// Sets every field except the day of the week.
SYSTEMTIME fields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(mo);
    st.wDay = static_cast<uint16_t>(d);
    st.wHour = static_cast<uint16_t>(h);
    st.wMinute = static_cast<uint16_t>(mi);
    st.wSecond = static_cast<uint16_t>(s);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return st;
}

// The fields that a reading gives back: the same, with the day of the week filled in.
SYSTEMTIME withDayOfWeek(SYSTEMTIME st, int dayOfWeek)
{
    st.wDayOfWeek = static_cast<uint16_t>(dayOfWeek);
    return st;
}

// A picker placed on a form; its window exists once the form's does.
struct PickerOnForm {
    forms::Form form;
    DateTimePicker* picker;

    // The picker is placed on the form straight away, but its window is created only when
    // form.createHandle runs.
    explicit PickerOnForm(const std::string& format = pickerFormat) : picker(new DateTimePicker(format))
    {
        forms::place(picker, &form, "picker", 8, 8, 120, 24);
    }
};

// A picker whose window exists.
std::unique_ptr<PickerOnForm> shownPicker(const std::string& format = pickerFormat)
{
    auto p = std::make_unique<PickerOnForm>(format);
    p->form.createHandle();
    return p;
}

QString shownText(DateTimePicker* picker)
{
    // The first QLineEdit child holds the text the picker shows.
    return picker->findChild<QLineEdit*>()->text();
}

constexpr int64_t fileTimeOfUnix(int64_t seconds)
{
    // File time counts 100 ns ticks from 1601-01-01. The 11644473600 seconds up to 1970 make the
    // constant, so 0 maps to 116444736000000000 and -60 to 600000000 less.
    return seconds * 10000000 + 116444736000000000;
}

} // namespace

TEST(calendar, converts_fields_to_file_time_and_back)
{
    struct Case {
        SYSTEMTIME st;
        int dayOfWeek;
        int64_t fileTime;
    };
    const Case cases[] = {
        {fields(1601, 1, 1), 1, 0},
        {fields(1601, 1, 1, 0, 0, 0, 1), 1, 10000},
        {fields(1970, 1, 1), 4, 116444736000000000},
        {fields(1969, 12, 31, 23, 59), 3, fileTimeOfUnix(-60)},
        {fields(1900, 3, 1), 4, fileTimeOfUnix(-2203891200)},
        {fields(2000, 2, 29, 12, 0), 2, 125962992000000000},
        {fields(2038, 1, 19, 3, 14, 7), 2, fileTimeOfUnix(2147483647)},
        {fields(1901, 12, 13, 20, 45, 52), 5, fileTimeOfUnix(-2147483648LL)},
        {fields(9999, 12, 31, 23, 59, 59, 999), 5, 2650467743999990000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        // Starts at -1 so a conversion that does not write the value is caught.
        int64_t ft = -1;
        ASSERT_TRUE(systemTimeToFileTime(c.st, ft));
        EXPECT_EQ(ft, c.fileTime);
        SYSTEMTIME back;
        ASSERT_TRUE(fileTimeToSystemTime(c.fileTime, back));
        EXPECT_EQ(back, withDayOfWeek(c.st, c.dayOfWeek));
    }
}

TEST(calendar, refuses_fields_out_of_range)
{
    const SYSTEMTIME cases[] = {
        SYSTEMTIME{},
        fields(1600, 12, 31, 23, 59, 59, 999),
        fields(30828, 1, 1),
        fields(2001, 0, 1),
        fields(2001, 13, 1),
        fields(2001, 1, 0),
        fields(2001, 4, 31),
        fields(1900, 2, 29),
        fields(2001, 2, 29),
        fields(2001, 1, 1, 24),
        fields(2001, 1, 1, 0, 60),
        fields(2001, 1, 1, 0, 0, 60),
        fields(2001, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& st : cases) {
        SCOPED_TRACE(testing::Message() << st.wYear << '-' << st.wMonth << '-' << st.wDay << ' ' << st.wHour
                                        << ':' << st.wMinute << ':' << st.wSecond << '.' << st.wMilliseconds);
        // The 42 must survive, so a refused conversion leaves the output untouched.
        int64_t ft = 42;
        EXPECT_FALSE(systemTimeToFileTime(st, ft));
        EXPECT_EQ(ft, 42);
    }
    int64_t ft = 0;
    // 30827-12-31 is the last day accepted; year 30828 is refused above.
    EXPECT_TRUE(systemTimeToFileTime(fields(30827, 12, 31, 23, 59, 59, 999), ft));
    EXPECT_TRUE(systemTimeToFileTime(fields(2000, 2, 29), ft));
}

TEST(calendar, drops_sub_millisecond_units_and_refuses_negative_file_times)
{
    SYSTEMTIME st;
    // 9999 ticks is under one millisecond and is dropped, not rounded.
    ASSERT_TRUE(fileTimeToSystemTime(116444736000000000 + 9999, st));
    EXPECT_EQ(st, withDayOfWeek(fields(1970, 1, 1), 4));
    // INT64_MAX ticks fall on 30828-09-14, past the last date systemTimeToFileTime accepts.
    ASSERT_TRUE(fileTimeToSystemTime(INT64_MAX, st));
    EXPECT_EQ(st, withDayOfWeek(fields(30828, 9, 14, 2, 48, 5, 477), 4));

    SYSTEMTIME untouched = fields(2001, 1, 1);
    EXPECT_FALSE(fileTimeToSystemTime(-1, untouched));
    EXPECT_EQ(untouched, fields(2001, 1, 1));
}

TEST(picker, without_a_window_reads_zero_and_ignores_setters)
{
    DateTimePicker picker(pickerFormat);
    EXPECT_FALSE(picker.isHandleCreated());
    EXPECT_EQ(picker.getSystemTime(), SYSTEMTIME{});
    EXPECT_EQ(picker.fileTime(), 0);
    // Zero fields read as file time 0, which is 11644473600 seconds before 1970.
    EXPECT_EQ(picker.unixTime(), -11644473600);

    const QDateTime before = picker.dateTime();
    picker.setSystemTime(fields(2010, 5, 6, 7, 8));
    picker.unixTime(0);
    picker.minDate(fields(2020, 1, 1));
    picker.maxDate(fields(1800, 1, 1));
    EXPECT_EQ(picker.dateTime(), before);
    // The default range runs from 1752-09-14 to 9999-12-31 23:59:59.999 UTC. Setters called before
    // the window exists change neither the value nor the range.
    EXPECT_EQ(picker.minimumDateTime(), QDateTime(QDate(1752, 9, 14), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(picker.maximumDateTime(), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    EXPECT_EQ(picker.size(), DateTimePicker::defaultSize());
    EXPECT_EQ(DateTimePicker::defaultSize(), QSize(100, 24));
}

TEST(picker, shows_and_returns_utc_fields_in_any_zone)
{
    auto onForm = shownPicker();
    DateTimePicker* picker = onForm->picker;
    ASSERT_TRUE(picker->isHandleCreated());
    struct Case {
        int32_t unixTime;
        const char* shown;
    };
    const Case cases[] = {
        {0, "1970.01.01 00:00"},          {-60, "1969.12.31 23:59"},
        {2147483647, "2038.01.19 03:14"}, {-2147483647 - 1, "1901.12.13 20:45"},
        {951825600, "2000.02.29 12:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        picker->unixTime(c.unixTime);
        EXPECT_EQ(shownText(picker), c.shown);
        EXPECT_EQ(picker->unixTime(), c.unixTime);
        EXPECT_EQ(picker->fileTime(), fileTimeOfUnix(c.unixTime));
    }

    picker->setSystemTime(fields(1970, 1, 1));
    EXPECT_EQ(picker->unixTime(), 0);
    EXPECT_EQ(picker->fileTime(), 116444736000000000);
    EXPECT_EQ(picker->getSystemTime(), withDayOfWeek(fields(1970, 1, 1), 4));
}

TEST(picker, truncates_unix_time_toward_zero)
{
    auto onForm = shownPicker();
    DateTimePicker* picker = onForm->picker;
    struct Case {
        SYSTEMTIME st;
        int64_t unixTime;
    };
    const Case cases[] = {
        {fields(1969, 12, 31, 23, 59, 59, 500), 0},
        {fields(1969, 12, 31, 23, 59, 58, 500), -1},
        {fields(1970, 1, 1, 0, 0, 0, 999), 0},
        {fields(1970, 1, 1, 0, 0, 1, 500), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unixTime);
        picker->setSystemTime(c.st);
        EXPECT_EQ(picker->getSystemTime().wMilliseconds, c.st.wMilliseconds);
        EXPECT_EQ(picker->unixTime(), c.unixTime);
    }
}

TEST(picker, file_time_setter_keeps_the_value_on_a_negative_time)
{
    auto onForm = shownPicker();
    DateTimePicker* picker = onForm->picker;
    picker->fileTime(fileTimeOfUnix(86400));
    EXPECT_EQ(picker->unixTime(), 86400);
    picker->fileTime(-1);
    EXPECT_EQ(picker->unixTime(), 86400);
    // File time 0 is 1601, earlier than the 1752 minimum, so it is ignored like -1.
    picker->fileTime(0); // 1601 lies before the earliest value the picker shows
    EXPECT_EQ(picker->unixTime(), 86400);
}

TEST(picker, refuses_invalid_fields_and_values_outside_its_range)
{
    auto onForm = shownPicker();
    DateTimePicker* picker = onForm->picker;
    picker->setSystemTime(fields(2010, 5, 6, 7, 8));
    // February 30 and a zeroed SYSTEMTIME are both ignored, and the 2010 value stays. That date
    // was a Thursday.
    picker->setSystemTime(fields(2010, 2, 30));
    picker->setSystemTime(SYSTEMTIME{});
    EXPECT_EQ(picker->getSystemTime(), withDayOfWeek(fields(2010, 5, 6, 7, 8), 4));

    picker->minDate(fields(2000, 1, 1));
    picker->maxDate(fields(2020, 12, 31, 23, 59));
    picker->setSystemTime(fields(1999, 12, 31, 23, 59));
    EXPECT_EQ(picker->getSystemTime(), withDayOfWeek(fields(2010, 5, 6, 7, 8), 4));
    picker->setSystemTime(fields(2021, 1, 1));
    EXPECT_EQ(picker->getSystemTime(), withDayOfWeek(fields(2010, 5, 6, 7, 8), 4));
    // Both range ends are accepted: 2000-01-01 is 946684800, and 2020-12-31 23:59 is 1609459200 -
    // 60 = 1609459140.
    picker->setSystemTime(fields(2000, 1, 1));
    EXPECT_EQ(picker->unixTime(), 946684800);
    picker->setSystemTime(fields(2020, 12, 31, 23, 59));
    EXPECT_EQ(picker->unixTime(), 1609459140);

    picker->minDate(fields(2000, 2, 30)); // not a date: the range stays
    EXPECT_EQ(picker->minimumDateTime(), QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(picker, cleared_check_box_fails_the_reading)
{
    auto onForm = shownPicker();
    DateTimePicker* picker = onForm->picker;
    EXPECT_FALSE(picker->showCheckBox());
    picker->showCheckBox(true);
    EXPECT_TRUE(picker->showCheckBox());
    picker->unixTime(120);
    EXPECT_EQ(picker->unixTime(), 120);

    auto* box = picker->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    // Clearing the box makes every read throw DTPException.
    box->click();
    try {
        picker->getSystemTime();
        FAIL() << "no exception";
    } catch (const DTPException& e) {
        EXPECT_STREQ(e.what(), "Checkbox is not selected.");
    }
    EXPECT_THROW(picker->unixTime(), DTPException);

    // Setting a value ticks the box again.
    picker->unixTime(180); // setting a value selects it again
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(picker->unixTime(), 180);

    box->click();
    // With the box hidden, reads succeed even though the box was left cleared.
    picker->showCheckBox(false);
    EXPECT_EQ(picker->unixTime(), 180);
}

TEST(picker, format_and_style_are_applied_when_the_window_is_created)
{
    PickerOnForm p;
    DateTimePicker& picker = *p.picker;
    // Before the window exists, the picker shows the default format and stores only the custom
    // one.
    const QString defaultFormat = picker.displayFormat();
    picker.showUpDown(true);
    EXPECT_TRUE(picker.showUpDown());
    EXPECT_EQ(picker.customFormat(), pickerFormat);
    EXPECT_EQ(picker.displayFormat(), defaultFormat);
    p.form.createHandle();
    EXPECT_TRUE(picker.isHandleCreated());
    EXPECT_EQ(picker.displayFormat(), QString(pickerFormat));
    EXPECT_FALSE(picker.calendarPopup());
    // The up-down style and the calendar popup exclude each other.
    picker.showUpDown(false);
    EXPECT_FALSE(picker.showUpDown());
    EXPECT_TRUE(picker.calendarPopup());

    // An empty custom format leaves the default display format in place.
    auto plain = shownPicker("");
    EXPECT_EQ(plain->picker->displayFormat(), defaultFormat);
    EXPECT_TRUE(plain->picker->calendarPopup());
}

TEST(picker, starts_at_the_local_date_and_time_of_its_creation)
{
    // The system picker starts at the machine's local time; its fields are then read as UTC.
    const auto localAsUtc = [] {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch();
    };
    const int64_t before = localAsUtc();
    auto onForm = shownPicker();
    DateTimePicker* picker = onForm->picker;
    const int64_t value = picker->unixTime();
    const int64_t after = localAsUtc();
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
}
