#pragma once

#include <string>

#include <json/value.h>

namespace Zelvor {

// Parses JSON text (comments are read but not kept); an empty text is JSON
// null. Throws ZVExceptionEx<std::runtime_error> naming the whole text when
// it is not JSON.
Json::Value ParseJSON(const std::string& text);

// The compact one-line form of a value, without a line end.
std::string CompactJSON(const Json::Value& value);

}  // namespace Zelvor
