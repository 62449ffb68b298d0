#pragma once
// A property of the code under test that must hold for every input. A broken one
// aborts, so that libFuzzer keeps the input that broke it; the message goes out
// through the sanitizers' report channel, which stays open when a target has
// standard error sent to /dev/null.

#include <cstdlib>
#include <string>

#include <sanitizer/common_interface_defs.h>

[[noreturn]] inline void propertyBroken(const char* file, int line, const char* condition)
{
    std::string summary = std::string(file) + ":" + std::to_string(line) + ": property does not hold: " + condition;
    __sanitizer_report_error_summary(summary.c_str());
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? void() : propertyBroken(__FILE__, __LINE__, #condition))
