#include "postprimary/application/FailureMessage.h"

#include "common/api/ZVExceptionEx.h"

namespace Zelvor::Primary::Postprimary {

std::string FailureMessage(const std::exception& failure)
{
    std::string text = failure.what();
    // The frames of a fault of the program are for the log, which has them
    // already: the reason alone goes to the user, and ends the log.
    if (const auto* located = dynamic_cast<const ZVExceptionLocation*>(&failure)) {
        const std::string& frames = located->BackTrace();
        if (!frames.empty() && text.ends_with(frames)) text.erase(text.size() - frames.size());
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string FailureMessage(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return FailureMessage(e);
    } catch (...) {
    }
    return "unknown failure";
}

std::string FailureFrames(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ZVExceptionLocation& located) {
        return located.BackTrace();
    } catch (...) {
    }
    return {};
}

}  // namespace Zelvor::Primary::Postprimary
