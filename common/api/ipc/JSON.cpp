/*
 * Converts between JSON text and Json::Value with JsonCpp, using a reader or writer configured
 * afresh on each call.
 */
#include "common/api/ipc/JSON.h"

#include <memory>
#include <stdexcept>

#include <json/reader.h>
#include <json/writer.h>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"

namespace Zelvor {

Json::Value ParseJSON(const std::string& text)
{
    Json::Value value;
    // The value is still null here; the parser would reject an empty text as a syntax error.
    if (text.empty()) return value;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // The classic reader's grammar: no trailing commas, no single quotes.
    builder["allowTrailingCommas"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        throw ZVExceptionEx<std::runtime_error>("JSONCPP Parse error for \"" + text + "\"", __FILE__,
                                                __LINE__, "ParseJSON", GetBackTrace(5));
    }
    return value;
}

std::string CompactJSON(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer leave out line breaks as well, so the value stays on
    // one line.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace Zelvor
