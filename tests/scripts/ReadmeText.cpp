/*
 * Splits a Markdown README into indented example blocks and running prose, both filed under the
 * "## " heading they follow. The constructor does all the parsing in one pass, and the lookups by
 * section only filter what it stored. The free functions turn such text into something a test can
 * run or compare: a synopsis into concrete commands, prose into its quoted passages, and raw
 * terminal output into the lines left on the screen.
 */
#include "tests/scripts/ReadmeText.h"

#include <fstream>
#include <regex>
#include <stdexcept>

namespace Zelvor::Test {

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Single spaces between words, none at the ends.
std::string Squeezed(const std::string& text)
{
    std::string squeezed;
    for (const char c : Trimmed(text)) {
        // Only runs of spaces collapse here; a tab between words stays.
        if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
        squeezed += c;
    }
    return squeezed;
}

std::string Erased(std::string text, const std::string& part)
{
    // The search resumes where the text was cut, so a match formed across an earlier cut is not
    // found.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

}  // namespace

ReadmeText::ReadmeText(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string section;
    // Text before the first heading goes under an empty title, which also keeps prose_.back()
    // valid from the first line on.
    prose_.emplace_back(section, "");
    bool previousBlank = true;
    bool inBlock = false;
    bool session = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const bool indented = StartsWith(line, "    ");
        // An indented line opens a block only after a blank line or at the top; otherwise it
        // continues a paragraph or list item and counts as prose.
        if (indented && (inBlock || previousBlank)) {
            const std::string content = line.substr(4, line.find_last_not_of(" \t") + 1 - 4);
            if (!inBlock) {
                blocks_.push_back({section, number, {}});
                // The first line decides for the whole block: after a "$ " prompt, lines without
                // one are output shown by the latest command.
                session = StartsWith(content, "$ ");
                inBlock = true;
            }
            auto& commands = blocks_.back().commands;
            if (StartsWith(content, "$ ")) {
                commands.push_back({content.substr(2), {}});
            } else if (session) {
                commands.back().shown.push_back(content);
            } else if (commands.empty() || !StartsWith(content, " ")) {
                commands.push_back({content, {}});
            } else {
                // Deeper indentation continues the command above, joined by one space.
                commands.back().text += " " + Trimmed(content);
            }
            continue;
        }
        inBlock = false;
        previousBlank = Trimmed(line).empty();
        if (StartsWith(line, "## ")) {
            section = Trimmed(line.substr(3));
            prose_.emplace_back(section, "");
        } else {
            // The added space lets a phrase wrapped over two lines be found as one.
            prose_.back().second += line + " ";
        }
    }
}

std::vector<ReadmeBlock> ReadmeText::Blocks(const std::string& section) const
{
    std::vector<ReadmeBlock> blocks;
    for (const auto& block : blocks_) {
        if (block.section == section) blocks.push_back(block);
    }
    return blocks;
}

std::string ReadmeText::Prose(const std::string& section) const
{
    std::string prose;
    for (const auto& [name, text] : prose_) {
        if (name == section) prose += text;
    }
    return prose;
}

std::vector<std::string> CommandsOfSynopsis(const std::string& synopsis)
{
    // The placeholders go first, or "[options]" would be expanded below as an optional word.
    const std::string text = Erased(Erased(synopsis, "[options]"), "...");
    static const std::regex alternatives(R"(\(([^()|]*(\|[^()|]*)+)\))");
    std::smatch match;
    // Each call resolves one innermost group and recurses on the rest: "m (a|b) [c]" becomes "m a
    // [c]" and "m b [c]", and finally "m a", "m a c", "m b", "m b c".
    if (std::regex_search(text, match, alternatives)) {
        std::vector<std::string> commands;
        const std::string choices = match[1].str();
        size_t begin = 0;
        while (true) {
            const size_t end = choices.find('|', begin);
            const std::string choice = choices.substr(begin, end == std::string::npos ? end : end - begin);
            for (auto& command : CommandsOfSynopsis(match.prefix().str() + choice + match.suffix().str())) {
                commands.push_back(std::move(command));
            }
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        return commands;
    }
    static const std::regex optional(R"(\[([^\]]*)\])");
    if (!std::regex_search(text, optional)) return {Squeezed(text)};
    // Optional parts are all left out or all kept, not combined: "m [a] [b]" gives "m" and "m a
    // b".
    return {Squeezed(std::regex_replace(text, optional, "")), Squeezed(std::regex_replace(text, optional, "$1"))};
}

std::vector<std::string> QuotedTexts(const std::string& prose)
{
    std::vector<std::string> quoted;
    for (auto open = prose.find('"'); open != std::string::npos; open = prose.find('"', open)) {
        const auto close = prose.find('"', open + 1);
        // A quote mark without a partner ends the search, and the text after it is dropped.
        if (close == std::string::npos) break;
        quoted.push_back(Squeezed(prose.substr(open + 1, close - open - 1)));
        open = close + 1;
    }
    return quoted;
}

std::vector<std::string> ScreenLines(const std::string& written)
{
    std::vector<std::string> lines;
    std::string line;
    size_t column = 0;
    for (const char c : written) {
        if (c == '\r') {
            // A carriage return moves back without clearing, so shorter text leaves the old tail:
            // "abc", return, "X" reads "Xbc".
            column = 0;
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
            column = 0;
        } else {
            if (column < line.size()) {
                line[column] = c;
            } else {
                line += c;
            }
            ++column;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace Zelvor::Test
