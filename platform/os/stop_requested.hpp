#pragma once
// Raised where a blocking step gives up because the process has been asked to stop.
//
// It is no failure of the step's work, so it derives from no standard exception: a
// handler that catches std::exception to skip one failed file lets it pass, and the
// task it ends is not reported as failed (Tasks::spawn).

namespace platform {

class StopRequested {
public:
    const char* what() const noexcept { return "the process is stopping"; }
};

}  // namespace platform
