#pragma once
// Sends standard error (fd 2) to a temporary file while the object lives, so that a
// test can read back what the code under test wrote there.

#include <string>

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written to standard error since the capture began.
    std::string text() const;

private:
    int saved_;
    int file_;
};
