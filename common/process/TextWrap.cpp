#include "common/process/TextWrap.h"

#include <cstdlib>
#include <sstream>

namespace Zelvor::Process {

std::uint32_t HelpWidth()
{
    const char* columns = std::getenv("COLUMNS");
    if (columns == nullptr) return 80;
    const std::string text(columns);
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return 80;

    // As a stream reads an unsigned number: 0 when the text does not start with
    // one, the largest value when it does not fit, trailing text ignored.
    std::istringstream in(text);
    std::uint32_t value = 0;
    in >> value;
    return value;
}

std::string wrap_text(const std::string& text, std::size_t indent, std::size_t width, bool indentFirst)
{
    static const char* const separators = " \n\t";
    const std::string prefix(indent, ' ');
    std::string out;
    bool firstLine = true;
    auto emit = [&](std::size_t begin, std::size_t end) {
        if (!firstLine || indentFirst) out += prefix;
        out.append(text, begin, end - begin);
        out += '\n';
        firstLine = false;
    };

    std::size_t lineStart = 0;
    std::size_t wordStart = 0;
    while (true) {
        std::size_t wordEnd = text.find_first_of(separators, wordStart);
        if (wordEnd == std::string::npos) wordEnd = text.size();
        // A word that would cross the width opens a new line, unless it already
        // opens one: a word wider than the width is never split.
        if (indent + (wordEnd - lineStart) > width && wordStart > lineStart) {
            emit(lineStart, wordStart - 1);
            lineStart = wordStart;
        }
        if (wordEnd == text.size()) break;
        if (text[wordEnd] == '\n') {
            emit(lineStart, wordEnd);
            lineStart = wordEnd + 1;
        }
        wordStart = wordEnd + 1;
    }
    emit(lineStart, text.size());
    return out;
}

}  // namespace Zelvor::Process
