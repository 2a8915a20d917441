#include "postprimary/labelling/FastaUtilities.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "bam/file/FileError.h"

namespace Zelvor::Primary {

namespace {

struct GzCloser
{
    void operator()(gzFile file) const noexcept { gzclose(file); }
};

using GzFile = std::unique_ptr<gzFile_s, GzCloser>;

GzFile Open(const std::string& path)
{
    errno = 0;
    GzFile file{gzopen(path.c_str(), "r")};
    if (!file) throw std::runtime_error(BAM::FileError("cannot open FASTA file", path, errno));
    return file;
}

// The system's reason is given when there is one (a folder, a failing disk);
// a damaged gzip stream has none.
std::runtime_error ReadError(gzFile file, const std::string& path)
{
    int code = Z_OK;
    gzerror(file, &code);
    return std::runtime_error(BAM::FileError("cannot read FASTA file", path, code == Z_ERRNO ? errno : 0));
}

// Up to `size` more (decompressed) bytes appended to `text`; false at the end.
bool ReadSome(gzFile file, const std::string& path, std::string& text, const unsigned size)
{
    char buffer[65536];
    errno = 0;
    const int n = gzread(file, buffer, std::min<unsigned>(size, sizeof buffer));
    if (n < 0) throw ReadError(file, path);
    if (n == 0) {
        // gzread reports a gzip stream cut short only through the error state.
        int code = Z_OK;
        gzerror(file, &code);
        if (code != Z_OK && code != Z_STREAM_END) throw ReadError(file, path);
        return false;
    }
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

// The whole (decompressed) file. Adapter and control files are small, so
// reading them in one piece keeps the record parser simple.
std::string ReadWholeFile(const std::string& path)
{
    const GzFile file = Open(path);
    std::string text;
    while (ReadSome(file.get(), path, text, 65536)) {
    }
    return text;
}

// A character that no text file holds; white space does not count.
bool IsControl(const unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') || c == 0x7F;
}

// Editors on some systems start a UTF-8 text file with the byte-order mark
// U+FEFF; it is no part of the text, and would hide the '>' of the first
// record.
constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

std::string WithoutByteOrderMark(std::string text)
{
    if (text.starts_with(utf8ByteOrderMark)) text.erase(0, utf8ByteOrderMark.size());
    return text;
}

class LineReader
{
public:
    explicit LineReader(const std::string& text) : text_{text} {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return text_[pos_]; }

    // The next line without its end of line (LF or CR LF).
    std::string Next()
    {
        const size_t eol = text_.find('\n', pos_);
        const size_t stop = eol == std::string::npos ? text_.size() : eol;
        std::string line = text_.substr(pos_, stop - pos_);
        pos_ = eol == std::string::npos ? text_.size() : eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Bases of one sequence or quality line: white space inside a line is layout.
void AppendBases(std::string& out, const std::string& line)
{
    for (const char c : line) {
        if (!IsBlank(c)) out += c;
    }
}

void ToUpperAscii(std::string& text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

}  // namespace

std::vector<FastaEntry> FastaUtilities::ParseSingleFastaFile(const std::string& path)
{
    const std::string text = WithoutByteOrderMark(ReadWholeFile(path));
    const auto truncated = [&path](const std::string& id) {
        return std::runtime_error("truncated record '" + id + "' in FASTA file '" + path + "'");
    };

    std::vector<FastaEntry> entries;
    LineReader lines{text};
    // Anything in front of the first record is not part of any record.
    while (!lines.AtEnd() && lines.Peek() != '>' && lines.Peek() != '@') lines.Next();

    while (!lines.AtEnd()) {
        const std::string header = lines.Next();
        const bool fastq = header[0] == '@';
        size_t nameEnd = 1;
        while (nameEnd < header.size() && !IsBlank(header[nameEnd])) ++nameEnd;

        FastaEntry entry;
        entry.id = header.substr(1, nameEnd - 1);
        entry.number = static_cast<int32_t>(entries.size());

        while (!lines.AtEnd() && lines.Peek() != '>' && lines.Peek() != '@' && lines.Peek() != '+')
            AppendBases(entry.sequence, lines.Next());
        if (entry.sequence.empty()) throw truncated(entry.id);

        const bool hasQualities = !lines.AtEnd() && lines.Peek() == '+';
        if (fastq && !hasQualities) throw truncated(entry.id);
        if (hasQualities) {
            lines.Next();
            // Quality lines may begin with '@' or '>', so they are counted,
            // not recognised.
            std::string qualities;
            while (qualities.size() < entry.sequence.size() && !lines.AtEnd()) AppendBases(qualities, lines.Next());
            if (qualities.size() != entry.sequence.size()) throw truncated(entry.id);
        }

        ToUpperAscii(entry.sequence);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string FastaUtilities::BinaryContent(const std::string& path)
{
    // The start tells; a large binary file given by mistake is not read whole.
    constexpr unsigned looked = 4096;
    const GzFile file = Open(path);
    std::string start;
    while (start.size() < looked &&
           ReadSome(file.get(), path, start, looked - static_cast<unsigned>(start.size()))) {
    }
    if (start.starts_with(std::string("BAM\1", 4))) return "it is a BAM file, not text";
    // Every other byte of ASCII text in UTF-16 is 0, which reads as binary.
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF"))
        return "it is UTF-16 text (it starts with a UTF-16 byte-order mark); save it as ASCII or UTF-8 text";
    const auto control = std::find_if(start.begin(), start.end(),
                                      [](char c) { return IsControl(static_cast<unsigned char>(c)); });
    if (control == start.end()) return "";
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(*control)));
    return "it is not text: byte " + std::to_string(control - start.begin() + 1) + " is " + byte;
}

bool FastaUtilities::HoldsOnlyWhiteSpace(const std::string& path)
{
    const std::string text = WithoutByteOrderMark(ReadWholeFile(path));
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || IsBlank(c); });
}

}  // namespace Zelvor::Primary
