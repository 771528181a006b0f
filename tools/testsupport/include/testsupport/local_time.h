// Dates of the tests as the machine's local time gives them.
#pragma once

#include <cstdint>
#include <ctime>

namespace zmtest {

// Seconds since 1970 of a local date and time.
inline int64_t LocalSeconds(int year, int month, int day, int hour = 12, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace zmtest
