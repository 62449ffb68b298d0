#pragma once
// What every timestamp the YAML reader gives must satisfy, checked with the
// standard calendar rather than the reader's own.

#include <chrono>

#include "content/header.hpp"
#include "fuzz_check.hpp"
#include "platform/yaml/reader.hpp"

inline void checkTimestamp(const platform::yaml::Timestamp& t)
{
    using namespace std::chrono;
    FUZZ_CHECK(t.year >= 0 && t.year <= 9999);
    FUZZ_CHECK(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    FUZZ_CHECK(year_month_day(year(t.year), month(t.month), day(t.day)).ok());
    FUZZ_CHECK(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59);
    FUZZ_CHECK(t.nanosecond >= 0 && t.nanosecond < 1'000'000'000);
    FUZZ_CHECK(t.offsetSeconds > -24 * 3600 && t.offsetSeconds < 24 * 3600 && t.offsetSeconds % 60 == 0);

    // The post views show the date as written.
    FUZZ_CHECK(toHumanString(toDateTime(t)) ==
               std::to_string(t.year) + '-' + std::to_string(t.month) + '-' + std::to_string(t.day));
}
