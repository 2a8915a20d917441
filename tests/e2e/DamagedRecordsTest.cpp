#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

// What is compared of a piece besides its span, kind, bases and qualities:
// the per-base and per-pulse tags (values and element types), and the tags
// of a subread or scrap the tool carries over.
const std::vector<std::string> carriedTags = {"cx", "sn", "sz", "sc", "bc", "bq"};

// Where the output gives back the input exactly, an empty text; else what differs.
std::string Difference(const std::vector<RawZmw>& in, const std::vector<RawZmw>& out)
{
    if (in.size() != out.size()) return std::to_string(out.size()) + " ZMWs for " + std::to_string(in.size());
    for (size_t z = 0; z < in.size(); ++z) {
        const std::string zmw = "ZMW " + std::to_string(in[z].holeNumber) + ": ";
        if (in[z].holeNumber != out[z].holeNumber)
            return zmw + "hole number " + std::to_string(out[z].holeNumber);
        if (in[z].pieces.size() != out[z].pieces.size()) return zmw + "another number of records";
        for (size_t p = 0; p < in[z].pieces.size(); ++p) {
            const Piece& a = in[z].pieces[p];
            const Piece& b = out[z].pieces[p];
            const std::string piece =
                zmw + "[" + std::to_string(a.begin) + ", " + std::to_string(a.end) + "): ";
            if (a.begin != b.begin || a.end != b.end || a.kind != b.kind) return piece + "span or kind";
            if (a.name != b.name) return piece + "name " + b.name;
            if (a.bases != b.bases) return piece + "bases";
            if (a.qualities != b.qualities) return piece + "qualities";
            std::vector<std::string> tags = readTags;
            tags.insert(tags.end(), carriedTags.begin(), carriedTags.end());
            for (const auto& tag : tags) {
                const auto x = a.values.find(tag);
                const auto y = b.values.find(tag);
                if ((x == a.values.end()) != (y == b.values.end()))
                    return piece + "tag " + tag + " present or not";
                if (x == a.values.end()) continue;
                if (x->second != y->second) return piece + "values of " + tag;
                const bool perRead = std::find(readTags.begin(), readTags.end(), tag) != readTags.end();
                if (perRead && a.types.at(tag) != b.types.at(tag)) return piece + "element type of " + tag;
            }
        }
    }
    return {};
}

// The ZMW with at least two records in each file, and the second record of
// it in each: the one damaged.
std::pair<size_t, size_t> Targets(const SamText& primary, const SamText& scraps)
{
    const auto holeOf = [](const std::string& line) {
        const std::string name = NameOf(line);
        const size_t a = name.find('/');
        return name.substr(a + 1, name.find('/', a + 1) - a - 1);
    };
    const auto second = [&holeOf](const std::vector<std::string>& lines, const std::string& hole) -> size_t {
        int seen = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            if (holeOf(lines[k]) == hole && ++seen == 2) return k;
        }
        return lines.size();
    };
    for (const auto& line : primary.records) {
        const std::string hole = holeOf(line);
        const size_t p = second(primary.records, hole);
        const size_t s = second(scraps.records, hole);
        if (p < primary.records.size() && s < scraps.records.size()) return {p, s};
    }
    throw std::runtime_error("no ZMW with two records in each file");
}

// The field damaged in the ways that apply to its type: values added and
// removed (arrays and strings), stored as another type, and left out. Each
// is a name and the field that takes its place (empty: none).
std::vector<std::pair<std::string, std::string>> Damages(const std::string& field)
{
    const std::string tag = field.substr(0, 2);
    const char type = field[3];
    std::vector<std::pair<std::string, std::string>> damages = {{"removed", ""}};
    const auto joined = [](const std::vector<std::string>& values) {
        std::string text;
        for (const auto& value : values) text += "," + value;
        return text;
    };
    if (type == 'B') {
        const char element = field[5];
        auto values = FieldValues(field);
        auto more = values;
        for (int i = 0; i < 3; ++i) more.push_back(values.back());
        damages.emplace_back("3 values added", field.substr(0, 6) + joined(more));
        if (values.size() > 3) {
            damages.emplace_back("3 values removed",
                                 field.substr(0, 6) + joined({values.begin(), values.end() - 3}));
        }
        // Integers of another width or signedness; floats as whole numbers.
        std::vector<std::string> whole;
        for (const auto& value : values) whole.push_back(std::to_string(static_cast<long>(std::stod(value))));
        const char other = element == 'I' ? 'i' : 'I';
        damages.emplace_back(std::string{"stored as B:"} + other, tag + ":B:" + other + joined(whole));
    } else if (type == 'Z') {
        const std::string text = field.substr(5);
        damages.emplace_back("3 values added", field + std::string(3, text.back()));
        if (text.size() > 3) damages.emplace_back("3 values removed", field.substr(0, field.size() - 3));
        std::vector<std::string> codes;
        for (const char c : text) codes.push_back(std::to_string(static_cast<unsigned char>(c)));
        damages.emplace_back("stored as B:C", tag + ":B:C" + joined(codes));
    } else {
        damages.emplace_back("stored as Z", tag + ":Z:" + field.substr(5));
    }
    return damages;
}

struct Case
{
    std::string what;
    // The files the run is given; the damaged one is kept for the message.
    std::string primary;
    std::string scraps;
    std::string damagedFile;
    // "record NAME" or "read group ID" and the field the refusal must name.
    std::string where;
    std::string field;
    // Tags the record takes from its name when it lacks them: without them
    // the input is the same as before the damage.
    bool sameAsUndamaged = false;
};

}  // namespace

// One record of a pulse-level and of a base-level run damaged in every tag the
// tool reads (values added, values removed, the tag left out, another type),
// its QUAL left out, or one field of the primary file's read group left out:
// the run is refused, naming the file, the record (or read group) and the
// field, or its output gives back the damaged input exactly.
TEST(DamagedRecords, EveryTagReadIsRefusedOrGivenBackExactly)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"pulses", {"--zmws", "4", "--seed", "7", "--pulses", "--baseQVs", "--readLengthMean", "1500"}},
        {"bases", {"--zmws", "4", "--seed", "7", "--baseQVs", "--readLengthMean", "1500"}},
    };
    std::vector<Case> cases;
    std::vector<std::pair<std::string, std::string>> undamaged;
    for (const auto& run : runs) {
        // Not a structured binding: the lambdas below capture it, which not
        // every compiler allows.
        const std::string& name = run.first;
        const std::vector<std::string>& settings = run.second;
        const auto simulated = Simulate(dir, name, settings);
        // Both files through SAM text, as every damaged file goes: its floats
        // (sn) keep six digits, and the files of a pair agree on them.
        SimulatedInput input = simulated;
        input.primary = d + "/" + name + "/input.subreads.bam";
        input.scraps = d + "/" + name + "/input.scraps.bam";
        const SamText primary = ReadSam(simulated.primary);
        const SamText scraps = ReadSam(simulated.scraps);
        WriteSam(input.primary, primary);
        WriteSam(input.scraps, scraps);
        undamaged.emplace_back(input.primary, input.scraps);
        const auto [p, s] = Targets(primary, scraps);

        const auto add = [&](const std::string& what, const bool inPrimary, const SamText& damaged,
                             const std::string& where, const std::string& field) {
            const std::string folder = d + "/" + name + "/" + std::to_string(cases.size());
            std::filesystem::create_directories(folder);
            Case c{name + ": " + what,
                   folder + "/movie.subreads.bam",
                   folder + "/movie.scraps.bam",
                   "",
                   where,
                   field};
            c.damagedFile = inPrimary ? c.primary : c.scraps;
            WriteSam(c.damagedFile, damaged);
            std::filesystem::create_symlink(inPrimary ? input.scraps : input.primary,
                                            inPrimary ? c.scraps : c.primary);
            cases.push_back(c);
        };
        const auto damageRecord = [&](const SamText& sam, const size_t k, const bool inPrimary,
                                      const std::vector<std::string>& tags) {
            const std::string line = sam.records[k];
            for (const auto& tag : tags) {
                const std::string field = FieldOf(line, tag);
                if (field.empty()) continue;
                for (const auto& [damage, replacement] : Damages(field)) {
                    SamText damaged = sam;
                    damaged.records[k] = WithField(line, tag, replacement);
                    add("tag " + tag + " " + damage, inPrimary, damaged, "record " + NameOf(line), tag);
                    cases.back().sameAsUndamaged =
                        damage == "removed" && (tag == "zm" || tag == "qs" || tag == "qe");
                }
            }
        };
        // Every tag of the subread but np, which the tool writes as 1 whatever
        // the input holds; the scraps letters on a scraps record.
        std::vector<std::string> tags;
        const std::string& line = primary.records[p];
        for (size_t at = 0, column = 0; at < line.size(); at = line.find('\t', at) + 1, ++column) {
            if (column >= 11 && line.compare(at, 3, "np:") != 0) tags.push_back(line.substr(at, 2));
            if (line.find('\t', at) == std::string::npos) break;
        }
        damageRecord(primary, p, true, tags);
        damageRecord(scraps, s, false, {"sc", "sz"});

        SamText noQualities = primary;
        size_t qual = 0;
        for (int column = 0; column < 10; ++column) qual = line.find('\t', qual) + 1;
        noQualities.records[p] = line.substr(0, qual) + "*" + line.substr(line.find('\t', qual));
        add("QUAL removed", true, noQualities, "record " + NameOf(line), "QUAL");

        // Each field of the read group, and each entry of its description
        // but READTYPE, whose refusal is told elsewhere; in the pulse-level
        // run, whose description holds every entry of the other's.
        if (name != "pulses") continue;
        const size_t begin = primary.header.find("@RG");
        const std::string group = primary.header.substr(begin, primary.header.find('\n', begin) - begin);
        const std::string id = group.substr(group.find("\tID:") + 4, 8);
        std::vector<std::pair<std::string, std::string>> fields;  // key, text removed
        for (const std::string key : {"PL", "PU", "PM"}) {
            const size_t at = group.find("\t" + key + ":");
            fields.emplace_back(key, group.substr(at, group.find('\t', at + 1) - at));
        }
        const size_t ds = group.find("\tDS:") + 4;
        const std::string description = group.substr(ds, group.find('\t', ds) - ds);
        for (size_t at = 0; at < description.size(); at = description.find(';', at) + 1) {
            const std::string entry = description.substr(at, description.find(';', at) - at);
            if (entry.rfind("READTYPE=", 0) != 0) {
                fields.emplace_back(entry.substr(0, entry.find_first_of(":=")), entry + ";");
            }
            if (description.find(';', at) == std::string::npos) break;
        }
        for (const auto& [key, removed] : fields) {
            SamText damaged = primary;
            const size_t at = damaged.header.find(removed);
            // The last description entry has no ';' after it.
            if (at == std::string::npos) {
                damaged.header = Replace(damaged.header, ";" + removed.substr(0, removed.size() - 1), "");
            } else {
                damaged.header.erase(at, removed.size());
            }
            add("read group without " + key, true, damaged, "read group " + id, key);
        }
    }

    // The runs are small and spend their time waiting: several at once.
    std::vector<CommandResult> results(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < 8; ++t) {
        runners.emplace_back([&] {
            for (size_t k; (k = next++) < cases.size();) {
                const Case& c = cases[k];
                results[k] = MorvaneBounded({}, {"-o", c.damagedFile + "-out", "--silent", "-j", "1", "-b",
                                                 "1", c.primary, c.scraps});
            }
        });
    }
    for (auto& runner : runners) runner.join();

    for (const auto& [primary, scraps] : undamaged) {
        const auto r = Morvane({"-o", primary + "-out", "--silent", primary, scraps});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        ASSERT_EQ(Difference(ReadZmws(primary, scraps),
                             ReadZmws(primary + "-out.subreads.bam", primary + "-out.scraps.bam")),
                  "");
    }
    size_t refused = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const CommandResult& r = results[k];
        SCOPED_TRACE(c.what);
        if (r.exitStatus == 0) {
            const auto& reference = undamaged[c.what.rfind("pulses", 0) == 0 ? 0 : 1];
            std::vector<RawZmw> input;
            try {
                input = c.sameAsUndamaged ? ReadZmws(reference.first, reference.second)
                                          : ReadZmws(c.primary, c.scraps);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "converted an input that the test cannot read back: " << e.what();
                continue;
            }
            EXPECT_EQ(Difference(input, ReadZmws(c.damagedFile + "-out.subreads.bam",
                                                 c.damagedFile + "-out.scraps.bam")),
                      "");
            continue;
        }
        ++refused;
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        // One line: the file, the record or read group, and the field.
        EXPECT_EQ(r.err.rfind("Exception caught: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.damagedFile + ": " + c.where + ": "), std::string::npos) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("\\b" + c.field + "\\b"))) << r.err;
    }
    // Most damages leave a record that cannot be given back: the table tests
    // refusals, not only conversions.
    EXPECT_GT(refused, cases.size() / 2);
}

// Damages above one tag: a ZMW's region letters and the pieces its low-quality
// stretches are stored in, the flag and alignment fields of a record, barcode
// indexes against the declared set, and pulse calls that are no bases. Each
// run is refused naming the file, the record and the field, or gives the
// output of the undamaged input.
namespace {

std::vector<std::string> Columns(const std::string& line)
{
    std::vector<std::string> columns;
    for (size_t at = 0;; at = line.find('\t', at) + 1) {
        columns.push_back(line.substr(at, line.find('\t', at) - at));
        if (line.find('\t', at) == std::string::npos) return columns;
    }
}

std::string Joined(const std::vector<std::string>& columns)
{
    std::string line;
    for (const auto& column : columns) line += (line.empty() ? "" : "\t") + column;
    return line;
}

std::string HoleOf(const std::string& line)
{
    const std::string name = NameOf(line);
    const size_t a = name.find('/');
    return name.substr(a + 1, name.find('/', a + 1) - a - 1);
}

int32_t IntegerTag(const std::string& line, const std::string& tag)
{
    return std::stoi(FieldOf(line, tag).substr(5));
}

struct StructuralCase
{
    std::string what;
    std::string run;
    std::vector<std::string> options;
    // Edits the pair; returns the name of the record the refusal names.
    std::function<std::string(SamText& primary, SamText& scraps)> damage;
    // Refused naming the field, in the primary or the scraps file; with no
    // field, the output must be that of the undamaged input.
    std::string field;
    bool inScraps = false;
};

}  // namespace

TEST(DamagedRecords, RegionsFlagsAndIndexesAreRefusedOrReadAsTheUndamagedInput)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const std::map<std::string, std::vector<std::string>> settings = {
        {"subreads",
         {"--zmws", "10", "--seed", "11", "--baseQVs", "--readLengthMean", "1500", "--lqFraction", "0.5",
          "--noHqFraction", "0"}},
        {"hqregions",
         {"--zmws", "10", "--seed", "11", "--baseQVs", "--readLengthMean", "1500", "--lqFraction", "0.5",
          "--noHqFraction", "0", "--hqRegions"}},
        {"barcodes", {"--zmws", "4", "--seed", "12", "--readLengthMean", "1500", "--barcodes", "4"}},
        {"pulses", {"--zmws", "4", "--seed", "13", "--pulses", "--readLengthMean", "1500"}},
    };
    struct Input
    {
        std::string primary;
        std::string scraps;
        std::string adapters;
        SamText primarySam;
        SamText scrapsSam;
    };
    std::map<std::string, Input> inputs;
    for (const auto& [name, extra] : settings) {
        const auto simulated = Simulate(dir, name, extra);
        Input& input = inputs[name];
        input.primary = d + "/" + name + "/input.subreads.bam";
        input.scraps = d + "/" + name + "/input.scraps.bam";
        input.adapters = simulated.adapters;
        input.primarySam = ReadSam(simulated.primary);
        input.scrapsSam = ReadSam(simulated.scraps);
        WriteSam(input.primary, input.primarySam);
        WriteSam(input.scraps, input.scrapsSam);
    }

    // Records of a ZMW that has subreads: the first of a letter, or the
    // first whose range starts at 0 (or does not) for low-quality ones.
    const auto holeWithPrimary = [](const SamText& primary, const std::string& line) {
        return std::any_of(primary.records.begin(), primary.records.end(),
                           [&](const std::string& p) { return HoleOf(p) == HoleOf(line); });
    };
    const auto find = [&](const SamText& primary, const SamText& scraps, const std::string& letter,
                          const std::function<bool(const std::string&)>& also) -> size_t {
        for (size_t k = 0; k < scraps.records.size(); ++k) {
            const std::string& line = scraps.records[k];
            if (FieldOf(line, "sc") == "sc:A:" + letter && holeWithPrimary(primary, line) && also(line))
                return k;
        }
        throw std::runtime_error("no scraps record " + letter + " in a ZMW with subreads");
    };
    // The only low-quality stretch of its read: with one at each end, the
    // HQ region lies between them however they are stored.
    const auto onlyOne = [](const SamText& scraps, const std::string& line) {
        return std::count_if(scraps.records.begin(), scraps.records.end(), [&](const std::string& other) {
                   return HoleOf(other) == HoleOf(line) && FieldOf(other, "sc") == "sc:A:L";
               }) == 1;
    };
    const auto startsRead = [&](const SamText& scraps) {
        return [&](const std::string& line) { return IntegerTag(line, "qs") == 0 && onlyOne(scraps, line); };
    };
    const auto endsRead = [&](const SamText& scraps) {
        return [&](const std::string& line) { return IntegerTag(line, "qs") != 0 && onlyOne(scraps, line); };
    };
    const auto any = [](const std::string&) { return true; };
    const auto split = [&](const auto& where) {
        return [&, where](SamText& primary, SamText& scraps) {
            const size_t k = find(primary, scraps, "L", where(scraps));
            const std::string line = scraps.records[k];
            const auto [first, second] = SplitRecord(line, Columns(line)[9].size() / 3);
            scraps.records[k] = first;
            scraps.records.insert(scraps.records.begin() + static_cast<long>(k) + 1, second);
            return NameOf(line);
        };
    };
    const auto letter = [&](const std::string& from, const std::string& to) {
        return [&, from, to](SamText& primary, SamText& scraps) {
            const size_t k = find(primary, scraps, from, any);
            scraps.records[k] = WithField(scraps.records[k], "sc", "sc:A:" + to);
            return NameOf(scraps.records[k]);
        };
    };
    const auto column = [](const size_t c, const std::string& value, const std::string& header = "") {
        return [c, value, header](SamText& primary, SamText&) {
            auto columns = Columns(primary.records[1]);
            columns[c] = value;
            if (c == 2 || c == 6) {
                if (!header.empty()) primary.header += header;
            }
            primary.records[1] = Joined(columns);
            return columns[0];
        };
    };
    const std::string reference = "@SQ\tSN:chr1\tLN:100000\n";

    std::vector<StructuralCase> cases;
    for (const std::string run : {"subreads", "hqregions"}) {
        for (const bool adapters : {false, true}) {
            std::vector<std::string> options;
            if (adapters) options = {"--adapters", inputs[run].adapters};
            const std::string with = adapters ? " with --adapters" : "";
            cases.push_back({"leading low-quality stretch in two pieces" + with, run, options,
                             split(startsRead), "", false});
            cases.push_back({"trailing low-quality stretch in two pieces" + with, run, options,
                             split(endsRead), "", false});
        }
    }
    cases.push_back({"low-quality stretch between subreads", "subreads", {}, letter("A", "L"), "sc", true});
    cases.push_back({"HQ region letter on a scraps record", "subreads", {}, letter("A", "H"), "sc", true});
    cases.push_back(
        {"HQ region letter on a low-quality scrap", "hqregions", {}, letter("L", "H"), "sc", true});
    cases.push_back({"letters stored as their codes",
                     "subreads",
                     {},
                     [](SamText&, SamText& scraps) {
                         for (auto& line : scraps.records) {
                             line =
                                 WithField(line, "sc", "sc:i:" + std::to_string(int{FieldOf(line, "sc")[5]}));
                             line =
                                 WithField(line, "sz", "sz:i:" + std::to_string(int{FieldOf(line, "sz")[5]}));
                         }
                         return std::string{};
                     },
                     "",
                     false});
    // Read from SAM text, a record without a reference is marked unmapped:
    // each flag comes with 4.
    for (const std::string flag : {"1", "16", "20", "77", "256", "512", "516", "1024", "2048"}) {
        cases.push_back({"flag " + flag, "subreads", {}, column(1, flag), "FLAG"});
    }
    cases.push_back({"a reference and a position",
                     "subreads",
                     {},
                     [&](SamText& primary, SamText& scraps) {
                         column(3, "100")(primary, scraps);
                         return column(2, "chr1", reference)(primary, scraps);
                     },
                     "RNAME"});
    cases.push_back({"an aligned record",
                     "subreads",
                     {},
                     [&](SamText& primary, SamText& scraps) {
                         column(1, "0")(primary, scraps);
                         column(3, "100")(primary, scraps);
                         column(4, "60")(primary, scraps);
                         column(5, std::to_string(Columns(primary.records[1])[9].size()) + "M")(primary,
                                                                                                scraps);
                         return column(2, "chr1", reference)(primary, scraps);
                     },
                     "FLAG"});
    cases.push_back({"a mapping quality", "subreads", {}, column(4, "60"), "MAPQ"});
    cases.push_back({"a mate",
                     "subreads",
                     {},
                     [&](SamText& primary, SamText& scraps) {
                         column(7, "500")(primary, scraps);
                         return column(6, "chr1", reference)(primary, scraps);
                     },
                     "RNEXT"});
    cases.push_back({"barcodes beyond the declared set",
                     "barcodes",
                     {},
                     [](SamText& primary, SamText&) {
                         const std::string hole = HoleOf(primary.records[0]);
                         for (auto& line : primary.records) {
                             if (HoleOf(line) == hole) line = WithField(line, "bc", "bc:B:S,9,9");
                         }
                         return NameOf(primary.records[0]);
                     },
                     "bc"});
    cases.push_back({"a pulse call that is no base",
                     "pulses",
                     {},
                     [](SamText& primary, SamText&) {
                         const std::string calls = FieldOf(primary.records[1], "pc");
                         const size_t at = calls.find_first_of("acgt", 5);
                         primary.records[1] = WithField(primary.records[1], "pc",
                                                        calls.substr(0, at) + "#" + calls.substr(at + 1));
                         return NameOf(primary.records[1]);
                     },
                     "pc"});

    struct Run
    {
        std::string primary;
        std::string scraps;
        std::string out;
        std::vector<std::string> options;
        std::string damagedFile;
        std::string record;
    };
    std::vector<Run> runs;
    // The run of each undamaged input with the options of a case: its index.
    std::map<std::string, size_t> references;
    std::vector<size_t> referenceOf;
    std::vector<size_t> damagedOf;
    for (size_t k = 0; k < cases.size(); ++k) {
        const StructuralCase& c = cases[k];
        const Input& input = inputs.at(c.run);
        const std::string folder = d + "/structural/" + std::to_string(k);
        std::filesystem::create_directories(folder);
        SamText primary = input.primarySam;
        SamText scraps = input.scrapsSam;
        Run run{
            folder + "/movie.subreads.bam", folder + "/movie.scraps.bam", folder + "/out", c.options, "", ""};
        run.record = c.damage(primary, scraps);
        WriteSam(run.primary, primary);
        WriteSam(run.scraps, scraps);
        run.damagedFile = c.inScraps ? run.scraps : run.primary;
        damagedOf.push_back(runs.size());
        runs.push_back(run);
        std::string key = c.run;
        for (const auto& option : c.options) key += " " + option;
        if (!references.contains(key)) {
            references[key] = runs.size();
            runs.push_back({input.primary, input.scraps, folder + "/reference", c.options, "", ""});
        }
        referenceOf.push_back(references[key]);
    }

    std::vector<CommandResult> results(runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < 8; ++t) {
        runners.emplace_back([&] {
            for (size_t k; (k = next++) < runs.size();) {
                std::vector<std::string> args = runs[k].options;
                args.insert(args.end(), {"-o", runs[k].out, "--silent", "-j", "1", "-b", "1"});
                args.push_back(runs[k].primary);
                args.push_back(runs[k].scraps);
                results[k] = MorvaneBounded({}, args);
            }
        });
    }
    for (auto& runner : runners) runner.join();

    for (size_t k = 0; k < cases.size(); ++k) {
        const StructuralCase& c = cases[k];
        const Run& damaged = runs[damagedOf[k]];
        const CommandResult& r = results[damagedOf[k]];
        const CommandResult& undamaged = results[referenceOf[k]];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(undamaged.exitStatus, 0) << undamaged.err;
        if (c.field.empty()) {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            if (r.exitStatus != 0) continue;
            const std::string reference = runs[referenceOf[k]].out;
            // HQ-region input without --adapters gives HQ regions back.
            const auto primaryOf = [](const std::string& out) {
                return std::filesystem::exists(out + ".hqregions.bam") ? out + ".hqregions.bam"
                                                                       : out + ".subreads.bam";
            };
            EXPECT_EQ(Difference(ReadZmws(primaryOf(reference), reference + ".scraps.bam"),
                                 ReadZmws(primaryOf(damaged.out), damaged.out + ".scraps.bam")),
                      "");
            continue;
        }
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(damaged.damagedFile + ": record " + damaged.record + ": "), std::string::npos)
            << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("\\b" + c.field + "\\b"))) << r.err;
    }
}

// Each block of cases keeps its helpers to itself.
namespace structural {
namespace {

// What a structural damage may lead to.
enum class Outcome
{
    // Refused, naming the damaged file and the ZMW (or one of its records),
    // or an output that gives back the damaged input exactly.
    RefusedOrSame,
    // The same, or an output that gives back the input before the damage.
    RefusedOrUndamaged,
    // Refused only.
    Refused,
    // Converted, the input given back exactly, with a warning that names
    // the tag the outputs leave out.
    SameWithWarning,
};

struct StructuralCase
{
    std::string what;
    SamText primary;
    SamText scraps;
    bool damagedPrimary = true;
    Outcome outcome = Outcome::RefusedOrSame;
    // A word the refusal or the warning must hold (a key, a tag).
    std::string field;
    // Text the output headers must not hold.
    std::string notInOutput;
    // The rule of flags, keys, tags or messages the row checks besides the
    // region classes; its rows run as a test of their own.
    std::string rule;
    // For RefusedOrUndamaged: the input the output may equal, when not the
    // one before any damage.
    std::optional<std::pair<SamText, SamText>> undamaged = std::nullopt;
};

// The lines of one ZMW in a file, in read order (the order of the file).
std::vector<size_t> LinesOf(const SamText& sam, const std::string& zmw)
{
    std::vector<size_t> lines;
    for (size_t k = 0; k < sam.records.size(); ++k) {
        if (NameOf(sam.records[k]).rfind(zmw + "/", 0) == 0) lines.push_back(k);
    }
    return lines;
}

std::string WithColumn(const std::string& line, const size_t column, const std::string& value)
{
    size_t at = 0;
    for (size_t k = 0; k < column; ++k) at = line.find('\t', at) + 1;
    return line.substr(0, at) + value + line.substr(line.find('\t', at));
}

std::string ColumnOf(const std::string& line, const size_t column)
{
    size_t at = 0;
    for (size_t k = 0; k < column; ++k) at = line.find('\t', at) + 1;
    return line.substr(at, line.find('\t', at) - at);
}

// Replaces the read group's description entry (or the one of both files).
std::string WithHeaderText(const std::string& header, const std::string& from, const std::string& to)
{
    return Replace(header, from, to);
}

// The structure above single tags damaged, one thing at a time, in a ZMW of a
// base-level run with low-quality stretches at both ends: a region letter
// changed, a record cut in two or two joined, the record flag or alignment
// fields set, a read-group key given twice or left out, two read groups with
// one ID, and tags the tool does not carry. Each is refused naming the file
// and the ZMW or record, or gives back the input exactly, or (tags not
// carried) is converted with a warning naming the tag; never a subread moved
// into the scraps or a scrap into a subread.
// `ofRules`: the rows that check a rule of flags, keys, tags or messages,
// else the rows of region classes alone.
void RunStructuralDamages(const bool ofRules)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const auto simulated = Simulate(dir, "structure",
                                    {"--zmws", "6", "--seed", "11", "--baseQVs", "--readLengthMean", "3000",
                                     "--insertLengthMean", "500", "--lqFraction", "1"});
    const std::string inputPrimary = d + "/structure/input.subreads.bam";
    const std::string inputScraps = d + "/structure/input.scraps.bam";
    const SamText primary = ReadSam(simulated.primary);
    const SamText scraps = ReadSam(simulated.scraps);
    WriteSam(inputPrimary, primary);
    WriteSam(inputScraps, scraps);

    // The ZMW with the most adapters, and its records: L, then subreads and
    // adapters in turn, then L.
    std::string zmw;
    size_t mostAdapters = 0;
    for (const auto& line : scraps.records) {
        const std::string name = NameOf(line);
        const std::string hole = name.substr(0, name.rfind('/'));
        size_t adapters = 0;
        for (const size_t k : LinesOf(scraps, hole)) adapters += FieldOf(scraps.records[k], "sc") == "sc:A:A";
        if (adapters > mostAdapters) {
            mostAdapters = adapters;
            zmw = hole;
        }
    }
    ASSERT_GE(mostAdapters, 2u) << "the fixture no longer has a ZMW of several adapters";
    const std::vector<size_t> subreads = LinesOf(primary, zmw);
    const std::vector<size_t> scrapLines = LinesOf(scraps, zmw);
    ASSERT_EQ(FieldOf(scraps.records[scrapLines.front()], "sc"), "sc:A:L");
    ASSERT_EQ(FieldOf(scraps.records[scrapLines.back()], "sc"), "sc:A:L");
    ASSERT_GE(subreads.size(), 2u);
    const size_t leadingL = scrapLines.front();
    const size_t trailingL = scrapLines.back();
    const size_t subread = subreads[1];
    // The adapter right after the first subread.
    const std::string firstEnd = FieldOf(primary.records[subreads[0]], "qe").substr(5);
    size_t adapter = scraps.records.size();
    for (const size_t k : scrapLines) {
        if (FieldOf(scraps.records[k], "qs").substr(5) == firstEnd) adapter = k;
    }
    ASSERT_LT(adapter, scraps.records.size());
    ASSERT_EQ(FieldOf(scraps.records[adapter], "sc"), "sc:A:A");

    std::vector<StructuralCase> cases;
    const auto scrapsDamage = [&](const std::string& what, const std::function<void(SamText&)>& damage,
                                  const Outcome outcome = Outcome::RefusedOrSame,
                                  const std::string& rule = "") {
        StructuralCase c{what, primary, scraps, false, outcome, "", "", rule};
        damage(c.scraps);
        cases.push_back(c);
    };
    const auto primaryDamage = [&](const std::string& what, const std::function<void(SamText&)>& damage,
                                   const Outcome outcome = Outcome::RefusedOrSame,
                                   const std::string& field = "", const std::string& rule = "") {
        StructuralCase c{what, primary, scraps, true, outcome, field, "", rule};
        damage(c.primary);
        cases.push_back(c);
    };

    // Region letters.
    // Refused by the count of context flags, which names the ZMW's files.
    const std::string namedRefusals = "refusals that name the file (cx count)";
    for (const std::string letter : {"L", "B", "F", "H"}) {
        scrapsDamage(
            "an adapter's letter changed to " + letter,
            [&](SamText& s) { s.records[adapter] = WithField(s.records[adapter], "sc", "sc:A:" + letter); },
            Outcome::RefusedOrSame, namedRefusals);
    }
    scrapsDamage("an adapter's letter changed to S",
                 [&](SamText& s) { s.records[adapter] = WithField(s.records[adapter], "sc", "sc:A:S"); });
    // Not F: a filtered stretch as long as a read, alone between an adapter
    // and the read's end, is a subread by the labelling's own rule.
    for (const std::string letter : {"A", "B"}) {
        scrapsDamage("the leading L's letter changed to " + letter, [&](SamText& s) {
            s.records[leadingL] = WithField(s.records[leadingL], "sc", "sc:A:" + letter);
        });
        scrapsDamage("the trailing L's letter changed to " + letter, [&](SamText& s) {
            s.records[trailingL] = WithField(s.records[trailingL], "sc", "sc:A:" + letter);
        });
    }

    // Records cut in two or joined. Two L pieces at one end may be read as
    // the one stretch they were.
    const auto split = [](SamText& s, const size_t k) {
        const auto length = ColumnOf(s.records[k], 9).size();
        const auto [a, b] = SplitRecord(s.records[k], length / 2);
        s.records[k] = a;
        s.records.insert(s.records.begin() + static_cast<std::ptrdiff_t>(k) + 1, b);
    };
    scrapsDamage(
        "the leading L cut in two", [&](SamText& s) { split(s, leadingL); }, Outcome::RefusedOrUndamaged);
    scrapsDamage(
        "the trailing L cut in two", [&](SamText& s) { split(s, trailingL); }, Outcome::RefusedOrUndamaged);
    {
        // With no L at the other end, the two pieces are the only LQ
        // stretches: read as such, the whole read would become one.
        SamText trailingA = scraps;
        trailingA.records[trailingL] = WithField(trailingA.records[trailingL], "sc", "sc:A:A");
        StructuralCase c{"the leading L cut in two, the trailing one an adapter",
                         primary,
                         trailingA,
                         false,
                         Outcome::RefusedOrUndamaged,
                         "",
                         "",
                         ""};
        split(c.scraps, leadingL);
        c.undamaged = std::make_pair(primary, trailingA);
        cases.push_back(c);
    }
    scrapsDamage("an adapter cut in two", [&](SamText& s) { split(s, adapter); });
    primaryDamage(
        "a subread cut in two", [&](SamText& s) { split(s, subread); }, Outcome::RefusedOrSame, "",
        namedRefusals);
    scrapsDamage("the leading L joined with the adapter after the first subread", [&](SamText& s) {
        // Not adjacent: the subread between them is still in the primary file.
        s.records[leadingL] = JoinRecords(s.records[leadingL], s.records[adapter]);
        s.records.erase(s.records.begin() + static_cast<std::ptrdiff_t>(adapter));
    });
    {
        // A subread and the adapter after it as one subread, or as one adapter.
        const std::string first = primary.records[subreads[0]];
        const std::string next = scraps.records[adapter];
        StructuralCase asSubread{"the first subread joined with the adapter after it",
                                 primary,
                                 scraps,
                                 true,
                                 Outcome::RefusedOrSame,
                                 "",
                                 "",
                                 namedRefusals};
        asSubread.primary.records[subreads[0]] = JoinRecords(first, next);
        asSubread.scraps.records.erase(asSubread.scraps.records.begin() +
                                       static_cast<std::ptrdiff_t>(adapter));
        cases.push_back(asSubread);
        StructuralCase asAdapter{"the first subread joined with the adapter after it as an adapter",
                                 primary,
                                 scraps,
                                 false,
                                 Outcome::RefusedOrSame,
                                 "",
                                 "",
                                 ""};
        std::string joined = JoinRecords(WithField(WithField(first, "cx", ""), "np", ""), next);
        joined += "\t" + FieldOf(next, "sc");
        if (!FieldOf(next, "sz").empty()) joined += "\t" + FieldOf(next, "sz");
        asAdapter.scraps.records[adapter] = joined;
        asAdapter.primary.records.erase(asAdapter.primary.records.begin() +
                                        static_cast<std::ptrdiff_t>(subreads[0]));
        cases.push_back(asAdapter);
    }

    // Both files' read groups say the same: a key damaged in both.
    const auto headerDamage = [&](const std::string& what, const std::string& from, const std::string& to,
                                  const Outcome outcome, const std::string& field,
                                  const std::string& rule) {
        StructuralCase c{what, primary, scraps, true, outcome, field, "", rule};
        c.primary.header = WithHeaderText(c.primary.header, from, to);
        c.scraps.header = WithHeaderText(c.scraps.header, from, to);
        cases.push_back(c);
    };
    // Each file's own read group given twice.
    const auto groupOf = [](const std::string& header) {
        const size_t at = header.find("@RG");
        return header.substr(at, header.find('\n', at) - at);
    };
    const auto groupTwice = [&](const std::string& what, const std::string& field,
                                const std::string& rule) {
        StructuralCase c{what, primary, scraps, true, Outcome::Refused, field, "", rule};
        c.primary.header = Replace(c.primary.header, groupOf(primary.header),
                                   groupOf(primary.header) + "\n" + groupOf(primary.header));
        c.scraps.header = Replace(c.scraps.header, groupOf(scraps.header),
                                  groupOf(scraps.header) + "\n" + groupOf(scraps.header));
        cases.push_back(c);
    };
    const size_t rg = primary.header.find("@RG");
    const std::string group = primary.header.substr(rg, primary.header.find('\n', rg) - rg);
    const size_t rate = group.find("FRAMERATEHZ=");
    const std::string rateEntry = group.substr(rate, group.find_first_of(";\t", rate) - rate);
    const size_t ipd = group.find("Ipd:CodecV1=");
    ASSERT_NE(ipd, std::string::npos);
    const std::string ipdEntry = group.substr(ipd, group.find_first_of(";\t", ipd) - ipd);

    // Rows of flags, keys, tags and messages: each names its rule.
    // Written as SAM text without a reference, a flag without 4 is stored
    // with it: the stored record is unmapped, as it should be.
    primaryDamage(
        "the subread's flag 0 without a reference (stored as 4)",
        [&](SamText& s) { s.records[subread] = WithColumn(s.records[subread], 1, "0"); }, Outcome::RefusedOrSame,
        "", "record flags and alignment fields");
    primaryDamage(
        "the subread's flag 4 with 256 (secondary)",
        [&](SamText& s) { s.records[subread] = WithColumn(s.records[subread], 1, "260"); }, Outcome::Refused,
        "flag", "record flags and alignment fields");
    primaryDamage(
        "the subread's flag 4 with 2048 (supplementary)",
        [&](SamText& s) { s.records[subread] = WithColumn(s.records[subread], 1, "2052"); }, Outcome::Refused,
        "flag", "record flags and alignment fields");
    primaryDamage(
        "the subread's flag 4 with 16 (reverse strand)",
        [&](SamText& s) { s.records[subread] = WithColumn(s.records[subread], 1, "20"); }, Outcome::Refused,
        "flag", "record flags and alignment fields");
    scrapsDamage(
        "an adapter's flag 4 with 1024 (duplicate)",
        [&](SamText& s) { s.records[adapter] = WithColumn(s.records[adapter], 1, "1028"); }, Outcome::Refused,
        "record flags and alignment fields");
    cases.back().field = "flag";
    primaryDamage(
        "the subread aligned to a reference",
        [&](SamText& s) {
            s.header = Replace(s.header, "@RG", "@SQ\tSN:reference\tLN:1000000\n@RG");
            std::string line = WithColumn(s.records[subread], 1, "0");
            line = WithColumn(line, 2, "reference");
            line = WithColumn(line, 3, "100");
            line = WithColumn(line, 4, "60");
            s.records[subread] = WithColumn(line, 5, std::to_string(ColumnOf(line, 9).size()) + "M");
        },
        Outcome::Refused, "flag", "record flags and alignment fields");
    headerDamage("Ipd:Frames=ip after Ipd:CodecV1=ip", ipdEntry, ipdEntry + ";Ipd:Frames=ip",
                 Outcome::Refused, "Ipd", "read-group keys given twice");
    headerDamage("FRAMERATEHZ given twice", rateEntry, rateEntry + ";FRAMERATEHZ=100", Outcome::Refused,
                 "FRAMERATEHZ", "read-group keys given twice");
    groupTwice("two @RG lines with one ID", "ID", "read-group keys given twice");
    headerDamage("FRAMERATEHZ left out", ";" + rateEntry, "", Outcome::RefusedOrSame, "",
                 "FRAMERATEHZ as the input has it");
    cases.back().notInOutput = "FRAMERATEHZ=-1";
    primaryDamage(
        "a tag not carried (XY:Z) on a subread", [&](SamText& s) { s.records[subread] += "\tXY:Z:kept?"; },
        Outcome::SameWithWarning, "XY", "the warning for tags not carried");
    scrapsDamage(
        "a tag not carried (xa:i) on an adapter", [&](SamText& s) { s.records[adapter] += "\txa:i:5"; },
        Outcome::SameWithWarning, "the warning for tags not carried");
    cases.back().field = "xa";

    // Every damaged pair in a folder of its own.
    std::vector<std::pair<std::string, std::string>> files(cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const std::string folder = d + "/structure/" + std::to_string(k);
        std::filesystem::create_directories(folder);
        files[k] = {folder + "/movie.subreads.bam", folder + "/movie.scraps.bam"};
        WriteSam(files[k].first, cases[k].primary);
        WriteSam(files[k].second, cases[k].scraps);
    }
    std::vector<CommandResult> results(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < 8; ++t) {
        runners.emplace_back([&] {
            for (size_t k; (k = next++) < cases.size();) {
                if (cases[k].rule.empty() == ofRules) continue;
                results[k] = MorvaneBounded({}, {"-o", files[k].first + "-out", "--silent", "-j", "1", "-b",
                                                 "1", files[k].first, files[k].second});
            }
        });
    }
    for (auto& runner : runners) runner.join();

    const auto r = Morvane({"-o", inputPrimary + "-out", "--silent", inputPrimary, inputScraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<RawZmw> undamaged = ReadZmws(inputPrimary, inputScraps);
    ASSERT_EQ(
        Difference(undamaged, ReadZmws(inputPrimary + "-out.subreads.bam", inputPrimary + "-out.scraps.bam")),
        "");

    for (size_t k = 0; k < cases.size(); ++k) {
        const StructuralCase& c = cases[k];
        SCOPED_TRACE(c.what + (c.rule.empty() ? "" : " (" + c.rule + ")"));
        if (c.rule.empty() == ofRules) continue;
        const CommandResult& result = results[k];
        const std::string& damagedFile = c.damagedPrimary ? files[k].first : files[k].second;
        const std::string out = files[k].first + "-out";
        if (result.exitStatus == 0) {
            EXPECT_NE(c.outcome, Outcome::Refused) << "converted";
            const auto output = ReadZmws(out + ".subreads.bam", out + ".scraps.bam");
            const std::string asDamaged = Difference(ReadZmws(files[k].first, files[k].second), output);
            if (c.outcome == Outcome::RefusedOrUndamaged) {
                std::vector<RawZmw> before = undamaged;
                if (c.undamaged) {
                    const std::string reference = files[k].first + "-before";
                    WriteSam(reference + ".subreads.bam", c.undamaged->first);
                    WriteSam(reference + ".scraps.bam", c.undamaged->second);
                    before = ReadZmws(reference + ".subreads.bam", reference + ".scraps.bam");
                }
                EXPECT_TRUE(asDamaged.empty() || Difference(before, output).empty()) << asDamaged;
            } else {
                EXPECT_EQ(asDamaged, "");
            }
            if (!c.notInOutput.empty()) {
                EXPECT_EQ(ReadSam(out + ".subreads.bam").header.find(c.notInOutput), std::string::npos);
            }
            if (c.outcome == Outcome::SameWithWarning) {
                // On stderr, or in the run log when the run is silent.
                std::string said = result.err;
                for (const auto& entry : std::filesystem::directory_iterator(
                         std::filesystem::path(files[k].first).parent_path())) {
                    const std::string name = entry.path().string();
                    if (name.rfind(out, 0) == 0 && name.size() > 4 &&
                        name.compare(name.size() - 4, 4, ".log") == 0)
                        said += ReadFile(name);
                }
                EXPECT_NE(said.find("WARNING"), std::string::npos) << said;
                EXPECT_TRUE(std::regex_search(said, std::regex("\\b" + c.field + "\\b"))) << said;
            }
            continue;
        }
        EXPECT_NE(c.outcome, Outcome::SameWithWarning) << result.err;
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_EQ(result.err.rfind("Exception caught: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(damagedFile), std::string::npos) << result.err;
        if (c.field.empty()) {
            // The ZMW, or one of its records.
            EXPECT_NE(result.err.find(zmw), std::string::npos) << result.err;
        } else {
            EXPECT_TRUE(std::regex_search(result.err, std::regex("\\b" + c.field + "\\b", std::regex::icase)))
                << result.err;
        }
    }
}

}  // namespace

TEST(DamagedRecords, StructuralDamagesAreRefusedOrGivenBackExactly)
{
    RunStructuralDamages(false);
}

// Record flags and alignment fields, read-group keys given twice,
// FRAMERATEHZ as the input has it, the warning for tags the tool does not
// carry, and a ZMW whose context flags do not match its subreads.
TEST(DamagedRecords, StructuralDamagesOfFlagsKeysAndTags)
{
    RunStructuralDamages(true);
}

}  // namespace structural
