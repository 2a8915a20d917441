#pragma once

#include <string>
#include <vector>

namespace Zelvor::Test {

// One command of a README example: the text a user would type, its
// indented continuation lines joined to it, and for a terminal session
// ("$ command") the lines the README shows it printing.
struct ReadmeCommand
{
    std::string text;
    std::vector<std::string> shown;
};

// An indented code block of the README, under its "## " heading.
struct ReadmeBlock
{
    std::string section;
    int line = 0;  // of its first line, counted from 1
    std::vector<ReadmeCommand> commands;
};

// The README's examples and prose, section by section.
class ReadmeText
{
public:
    explicit ReadmeText(const std::string& path);

    const std::vector<ReadmeBlock>& Blocks() const { return blocks_; }
    std::vector<ReadmeBlock> Blocks(const std::string& section) const;
    // The section's text outside its code blocks, its lines joined by spaces
    // so that a quotation broken over two lines reads whole.
    std::string Prose(const std::string& section) const;

private:
    std::vector<ReadmeBlock> blocks_;
    std::vector<std::pair<std::string, std::string>> prose_;  // section, text
};

// The commands a synopsis stands for. "[options]" and "..." are left out;
// each "(a|b)" gives one command per alternative; the other "[...]" parts
// give a command with none of them and one with all of them. A plain command
// stands for itself alone.
std::vector<std::string> CommandsOfSynopsis(const std::string& synopsis);

// Every text in double quotes, in the order written.
std::vector<std::string> QuotedTexts(const std::string& prose);

// The lines a terminal shows for what a program wrote to it: a carriage
// return goes back to the start of the line, so a line rewritten in place
// shows only its last state.
std::vector<std::string> ScreenLines(const std::string& written);

}  // namespace Zelvor::Test
