#pragma once
// Standard error (descriptor 2) sent into a temporary file while the object lives,
// so a test can read back what the diagnostic log wrote.

#include <string>

namespace testing_support {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written to standard error since the capture began.
    std::string text() const;

private:
    int file_ = -1;
    int savedStderr_ = -1;
};

}  // namespace testing_support
