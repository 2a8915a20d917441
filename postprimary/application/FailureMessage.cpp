#include "postprimary/application/FailureMessage.h"

namespace Zelvor::Primary::Postprimary {

std::string FailureMessage(const std::exception& failure)
{
    std::string text = failure.what();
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

}  // namespace Zelvor::Primary::Postprimary
