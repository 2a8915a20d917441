#include "common/process/Option.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "common/process/TextWrap.h"

namespace Zelvor::Process {

namespace {

// The actions that take no value on the command line.
bool IsSwitchAction(const std::string& name)
{
    static const char* const switches[] = {"store_const", "store_true", "store_false", "append_const",
                                           "count",       "help",       "version"};
    return std::find(std::begin(switches), std::end(switches), name) != std::end(switches);
}

// The whole value must be the one number: a value read only up to the first
// character that cannot continue it ("1e2", "10.9" or "0x10" for an int) is
// checked as one number and used as another. Blanks around it are kept out
// of the way, as the conversion that reads it later skips them too.
template <typename T>
bool ReadsWhole(const std::string& value, T& parsed)
{
    std::istringstream in(value);
    in >> parsed;
    if (in.fail()) return false;
    char c = 0;
    while (in.get(c))
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

template <typename T>
bool Reads(const std::string& value)
{
    T parsed{};
    return ReadsWhole(value, parsed);
}

// An "int" value is read back as a 32-bit int later on; a number that does not
// fit would silently become 0 there, so it is refused here.
bool ReadsInt32(const std::string& value)
{
    std::int64_t parsed = 0;
    return ReadsWhole(value, parsed) && parsed >= std::numeric_limits<std::int32_t>::min() &&
           parsed <= std::numeric_limits<std::int32_t>::max();
}

// A "float" value is read back as a float, a "double" one as a double: a
// number beyond the range of its type (1e50 for a float) would become 0
// there. Infinities and NaN are no setting.
template <typename T>
bool ReadsFinite(const std::string& value)
{
    T parsed{};
    return ReadsWhole(value, parsed) && std::isfinite(parsed);
}

}  // namespace

Option& Option::action(const std::string& name)
{
    action_ = name;
    if (IsSwitchAction(name)) nargs_ = 0;
    return *this;
}

Option& Option::type(const std::string& name)
{
    type_ = name;
    return *this;
}

Option& Option::dest(const std::string& text)
{
    dest_ = text;
    return *this;
}

Option& Option::help(const std::string& text)
{
    help_ = text;
    return *this;
}

Option& Option::metavar(const std::string& text)
{
    metavar_ = text;
    return *this;
}

std::string Option::check_type(const std::string& optionText, const std::string& value) const
{
    const std::string prefix = "option " + optionText + ": ";
    const std::string quoted = ": '" + value + "'";
    if (type_ == "string") return "";
    if (type_ == "int") return ReadsInt32(value) ? "" : prefix + "invalid integer value" + quoted;
    if (type_ == "long") return Reads<std::int64_t>(value) ? "" : prefix + "invalid integer value" + quoted;
    if (type_ == "bool") return Reads<bool>(value) ? "" : prefix + "invalid boolean value" + quoted;
    if (type_ == "float") return ReadsFinite<float>(value) ? "" : prefix + "invalid floating-point value" + quoted;
    if (type_ == "double")
        return ReadsFinite<double>(value) ? "" : prefix + "invalid floating-point value" + quoted;
    if (type_ == "complex")
        return Reads<std::complex<double>>(value) ? "" : prefix + "invalid complex value" + quoted;
    if (type_ == "choice") {
        if (std::find(choices_.begin(), choices_.end(), value) != choices_.end()) return "";
        return prefix + "invalid choice" + quoted + " (choose from " +
               join_wrapped(", ", choices_.begin(), choices_.end(), str_wrap("'", "'")) + ")";
    }
    return prefix + "unsupported type: '" + type_ + "'";
}

}  // namespace Zelvor::Process
