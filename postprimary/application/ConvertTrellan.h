#pragma once

#include <memory>

#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// Runs one conversion. The constructor does the whole run up to the end of the
// input and throws on unusable inputs; the destructor drains the work, closes
// and indexes every output and joins every thread of the run.
class ConvertTrellan
{
public:
    explicit ConvertTrellan(std::shared_ptr<UserParameters>& user);
    ~ConvertTrellan();
    ConvertTrellan(const ConvertTrellan&) = delete;
    ConvertTrellan& operator=(const ConvertTrellan&) = delete;
    ConvertTrellan(ConvertTrellan&&) = delete;
    ConvertTrellan& operator=(ConvertTrellan&&) = delete;

private:
    std::shared_ptr<UserParameters> user_;
};

}  // namespace Zelvor::Primary::Postprimary
