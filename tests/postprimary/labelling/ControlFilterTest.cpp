/*
 * Checks the control filter from its parts up to whole searches. The first tests look at the
 * repeated reference, its letters, the constructor's errors, the acceptance thresholds and the
 * cutting of long reads, and the later ones run searches with BestHit and SplitHit. Inputs come
 * from seeded generators, so a given test sees the same bases in each run. The reference and the
 * coordinate helper are reached through the filter's Impl, so changes to those internals show up
 * here even when search results stay the same.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "postprimary/labelling/ControlFilter.h"
#include "postprimary/labelling/ControlFilterImpl.h"
#include "tests/postprimary/labelling/ControlFixture.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::ControlTemplate;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::RandomBases;
using Zelvor::Test::WithErrors;

namespace {

// Builds the shared list that the constructor takes for controls and adapters alike. Name and
// number both come from the list's size before the entry is added, so the first is "seq0" with 0
// and the next "seq1" with 1.
ControlFilter::FastaList List(const std::vector<std::string>& sequences)
{
    auto list = std::make_shared<std::vector<FastaEntry>>();
    for (const auto& sequence : sequences)
        list->push_back({"seq" + std::to_string(list->size()), sequence, static_cast<int32_t>(list->size())});
    return list;
}

// Settings that vary between tests; a test names just the ones it changes. Designated initialisers
// must follow the order of the fields here, so reordering the fields breaks the callers.
struct FilterOptions
{
    Platform platform = Platform::OSTREL;
    bool split = false;
    uint64_t splitReadLength = 10000;
    uint64_t splitReferenceLength = 15000;
};

// The five fixed numbers at the end are the thresholds that the Gates test probes at their edges:
// chain span 200 and coverage 10, then alignment length 250, identity 69 and accuracy 64.
std::unique_ptr<ControlFilter> MakeFilter(const ControlTemplate& control, const FilterOptions& options = {})
{
    return std::make_unique<ControlFilter>(List({control.control}), options.platform, List({control.adapter}),
                                           options.split, options.splitReadLength, options.splitReferenceLength,
                                           200, 10.0f, 250, 69.0f, 64.0f);
}

// Spells out the reference as letters. It expects exactly one sequence, and that holds for a
// reference of length 0 too: the sequence is then present but empty.
std::string ReferenceText(const ControlFilter& filter)
{
    const auto& reference = filter.Internals().reference_;
    EXPECT_EQ(seqan::length(reference), 1u);
    std::string text;
    for (auto base : reference[0])
        text.push_back(seqan::convert<char>(base));
    return text;
}

}  // namespace

TEST(ControlFilter, ReferenceIsTheTemplateCircleRepeated)
{
    ControlTemplate control;
    // These lengths replace the fixture's own to get a round circle: 500 + 1000 + 500 + 1000 =
    // 3000 bases.
    control.adapter = RandomBases(500, 3);
    control.control = RandomBases(1000, 4);
    {
        // A 3000-base circle and the default length: 34 copies.
        const auto filter = MakeFilter(control);
        const std::string text = ReferenceText(*filter);
        ASSERT_EQ(text.size(), 102000u);
        EXPECT_EQ(text.substr(0, 3000), control.Circle());
        // 33 copies end at base 99000, so the text from there on must be one whole circle, not a
        // cut one.
        EXPECT_EQ(text.substr(99000), control.Circle());
    }
    {
        // The split workflow uses its own length: 15000 is 5 copies exactly.
        const auto filter = MakeFilter(control, {.split = true});
        EXPECT_EQ(ReferenceText(*filter).size(), 15000u);
    }
    {
        // Any positive length gives at least one copy.
        const auto filter = MakeFilter(control, {.split = true, .splitReferenceLength = 1});
        // The splitReferenceLength of 1 is rounded up to a whole circle and not cut to one base.
        // It takes effect only together with split.
        EXPECT_EQ(ReferenceText(*filter), control.Circle());
    }
}

TEST(ControlFilter, ReferenceLettersOutsideTheAlphabet)
{
    // Forward copies convert as DNA does (u as T, N as A); the reverse copy
    // complements first (u to A, N to A).
    const auto reference =
        ControlFilter::Impl::ControlReference(*List({"ACGuN"}), *List({"GG"}), 1);
    std::string text;
    for (auto base : reference[0])
        text.push_back(seqan::convert<char>(base));
    // The order of the two steps shows in the last five letters. Complementing ACGuN first and
    // then converting gives AACGT; converting first would turn N into A and then into T, giving
    // TACGT.
    EXPECT_EQ(text, "GG" "ACGTA" "GG" "AACGT");

    std::string converted;
    for (auto base : ControlFilter::Impl::ConvertToDnaString("acgtuUNx-"))
        converted.push_back(seqan::convert<char>(base));
    // Lower case converts like upper case, both forms of U become T, and the last three letters,
    // N, x and the dash, each become A.
    EXPECT_EQ(converted, "ACGTTTAAA");
}

TEST(ControlFilter, EmptyReferenceFindsNothing)
{
    const ControlTemplate control;
    const auto filter = MakeFilter(control, {.split = true, .splitReferenceLength = 0});
    EXPECT_EQ(ReferenceText(*filter), "");
    const auto hit = filter->SplitHit(control.Read(0, 1000));
    EXPECT_FALSE(hit.Found());
    EXPECT_EQ(hit.length, 0u);
}

// Bad settings must fail in the constructor with these exact messages. "no error" is the text
// expected when construction succeeds.
TEST(ControlFilter, SetUpChecks)
{
    const ControlTemplate control;
    struct Case
    {
        Platform platform;
        bool split;
        uint64_t splitReadLength;
        std::string error;
    };
    // The split read length is checked only when split is on: 0 is refused in the fifth case and
    // accepted in the sixth.
    const std::vector<Case> cases = {
        {Platform::UNKNOWN, false, 10000, "Platform not specified!"},
        {Platform::PLATFORM4, false, 10000, "Platform not specified!"},
        {Platform::VD, false, 10000, "no error"},
        {Platform::OSTRELII, false, 10000, "no error"},
        {Platform::OSTREL, true, 0, "Control split read length must be greater than 0"},
        {Platform::OSTREL, false, 0, "no error"},
    };
    for (const auto& c : cases)
    {
        const auto error = ErrorOf([&] {
            MakeFilter(control, {.platform = c.platform, .split = c.split, .splitReadLength = c.splitReadLength,
                                 .splitReferenceLength = 100});
        });
        EXPECT_EQ(error, c.error) << static_cast<int>(c.platform) << " " << c.splitReadLength;
    }
    EXPECT_EQ(ErrorOf([&] {
                  ControlFilter(List({}), Platform::OSTREL, List({"ACGT"}), false, 1, 1, 200, 10, 250, 69, 64);
              }),
              "Control list is empty");
    // A null adapter list must end in this message too, so the pointer has to be tested before the
    // list is read.
    EXPECT_EQ(ErrorOf([&] {
                  ControlFilter(List({"ACGT"}), Platform::OSTREL, nullptr, false, 1, 1, 200, 10, 250, 69, 64);
              }),
              "Control adapter file is empty");
}

// Both gates include their limits, and every value must pass: a span of 199 fails even at coverage
// 100, and an identity of 68.99 fails even at accuracy 90. A negative accuracy is simply below the
// limit.
TEST(ControlFilter, Gates)
{
    const ControlTemplate control;
    const auto filter = MakeFilter(control, {.split = true, .splitReferenceLength = 100});
    struct ChainCase
    {
        uint64_t span;
        float coverage;
        bool accepted;
    };
    for (const auto& c : std::vector<ChainCase>{
             {199, 100.0f, false}, {200, 10.0f, true}, {200, 9.99f, false}, {5000, 55.0f, true}})
        EXPECT_EQ(filter->AcceptChain(c.span, c.coverage), c.accepted) << c.span << " " << c.coverage;

    struct AlignmentCase
    {
        uint64_t length;
        float identity;
        float accuracy;
        bool accepted;
    };
    for (const auto& c : std::vector<AlignmentCase>{{249, 99.0f, 99.0f, false},
                                                    {250, 69.0f, 64.0f, true},
                                                    {250, 68.99f, 90.0f, false},
                                                    {250, 90.0f, 63.99f, false},
                                                    {250, 90.0f, -1.0f, false}})
        EXPECT_EQ(filter->AcceptAlignment(c.length, c.identity, c.accuracy), c.accepted)
            << c.length << " " << c.identity << " " << c.accuracy;
}

// The pieces are (start, length) pairs that cover the read without gap or overlap. A short
// remainder joins the piece before it: 21500 leaves 1500, so the second piece grows to 11500,
// while the 2000 left by 12000 stays a piece of its own. A read shorter than one piece is kept
// whole, and an empty read gives no pieces.
TEST(ControlFilter, SplitPieces)
{
    using Pieces = std::vector<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(ControlFilter::SplitPieces(25000, 10000), (Pieces{{0, 10000}, {10000, 10000}, {20000, 5000}}));
    EXPECT_EQ(ControlFilter::SplitPieces(21500, 10000), (Pieces{{0, 10000}, {10000, 11500}}));
    EXPECT_EQ(ControlFilter::SplitPieces(1500, 10000), (Pieces{{0, 1500}}));
    EXPECT_EQ(ControlFilter::SplitPieces(20000, 10000), (Pieces{{0, 10000}, {10000, 10000}}));
    EXPECT_EQ(ControlFilter::SplitPieces(12000, 10000), (Pieces{{0, 10000}, {10000, 2000}}));
    EXPECT_EQ(ControlFilter::SplitPieces(0, 10000), Pieces{});
}

TEST(ControlFilter, DetectsNoisyControlReadsOnEachAcceptedPlatform)
{
    const ControlTemplate control;
    // Starts inside the control and runs across both adapters.
    const std::string truth = control.Read(1000, 2000);
    const std::string read = WithErrors(truth, 0.10, 99);
    const std::string random = RandomBases(2000, 1234);
    for (Platform platform : {Platform::VD, Platform::OSTREL, Platform::OSTRELII})
    {
        const auto filter = MakeFilter(control, {.platform = platform});
        const auto hit = filter->BestHit(read);
        ASSERT_TRUE(hit.Found()) << static_cast<int>(platform);
        EXPECT_GT(hit.length, read.size() * 9 / 10);
        EXPECT_EQ(hit.length, hit.queryEnd - hit.queryStart);
        EXPECT_LE(hit.queryEnd, read.size());
        // About one base in ten was changed, so accuracy should land near 90. The upper bound
        // matters as well: a score that ignored the errors would come out above it.
        EXPECT_GT(hit.accuracy, 80.0f);
        EXPECT_LT(hit.accuracy, 95.0f);
        EXPECT_GT(hit.coverage, 10.0f);

        EXPECT_FALSE(filter->BestHit(random).Found());
    }
}

TEST(ControlFilter, ShortOrForeignSequencesAreNotControls)
{
    const ControlTemplate control;
    const auto filter = MakeFilter(control, {.split = true});
    // Too short to span 200 reference bases with seeds.
    EXPECT_FALSE(filter->SplitHit(control.Read(100, 190)).Found());
    EXPECT_FALSE(filter->BestHit("").Found());
    EXPECT_FALSE(filter->BestHit("ACGTACGTAC").Found());
    // A random read with a short stretch of control in it: the chain is too
    // short, or the alignment too short, to pass.
    const std::string chimera = RandomBases(1000, 5) + control.Read(200, 240) + RandomBases(1000, 6);
    EXPECT_FALSE(filter->SplitHit(chimera).Found());
    // A clean stretch long enough is found, also in reverse complement.
    const auto exact = filter->SplitHit(control.Read(300, 600));
    ASSERT_TRUE(exact.Found());
    EXPECT_FLOAT_EQ(exact.accuracy, 100.0f);
    EXPECT_EQ(exact.length, 600u);
    // The circle holds the control's reverse complement as well as the control, so this read also
    // matches the reference in the forward direction.
    EXPECT_TRUE(filter->SplitHit(Zelvor::Test::ReverseComplement(control.Read(300, 600))).Found());
}

// Each part is meant to fill one piece of 1000 bases, so that hits found on the parts alone can be
// compared with the joined hit. A position in the third piece becomes a read position by adding
// 2000.
TEST(ControlFilter, SplitHitJoinsThePieceHits)
{
    const ControlTemplate control;
    const auto filter = MakeFilter(control, {.split = true, .splitReadLength = 1000});
    const std::string first = WithErrors(control.Read(0, 1000), 0.05, 1).substr(0, 1000);
    const std::string middle = RandomBases(1000, 2);
    // Taking 1200 bases before the errors leaves enough to cut 1000 even after the deletions.
    const std::string third = WithErrors(control.Read(2500, 1200), 0.08, 3).substr(0, 1000);
    const std::string read = first + middle + third;

    const auto a = filter->BestHit(first);
    const auto c = filter->BestHit(third);
    ASSERT_TRUE(a.Found());
    ASSERT_TRUE(c.Found());
    ASSERT_FALSE(filter->BestHit(middle).Found());

    const auto joined = filter->SplitHit(read);
    EXPECT_EQ(joined.queryStart, a.queryStart);
    EXPECT_EQ(joined.queryEnd, 2000 + c.queryEnd);
    // The joined length is the whole stretch from first to last hit, including the middle piece,
    // which has no hit itself.
    EXPECT_EQ(joined.length, joined.queryEnd - joined.queryStart);
    EXPECT_EQ(joined.coverage, 0.0f);
    // Accuracy is averaged by hit length, over the pieces with a hit only. For example, 500 bases
    // at 96 and 1000 at 90 give 92, not 93.
    const float mean = (a.accuracy * a.length + c.accuracy * c.length) / static_cast<float>(a.length + c.length);
    EXPECT_FLOAT_EQ(joined.accuracy, mean);

    // With a short remainder the last piece grows instead.
    const auto tail = filter->SplitHit(read + control.Read(0, 500));
    EXPECT_EQ(tail.queryStart, a.queryStart);
    EXPECT_GT(tail.queryEnd, 2000 + c.queryEnd);
}

// Row 0 is the query, with two gaps in front of its bases. The clip keeps columns 3 to 10; less
// the two gaps, that is bases 1 to 8. Using the columns unchanged would give 3 and 10.
TEST(ControlFilter, QueryCoordinatesCountReadBasesBeforeTheClip)
{
    using namespace Zelvor::SparseAlignment;
    AlignmentType align;
    seqan::resize(seqan::rows(align), 2);
    seqan::assignSource(seqan::row(align, 0), DnaString("ACGTACGTAC"));
    seqan::assignSource(seqan::row(align, 1), DnaString("TTACGTACGTAC"));
    seqan::insertGaps(seqan::row(align, 0), 0, 2);
    for (unsigned r = 0; r < 2; ++r)
    {
        seqan::setClippedEndPosition(seqan::row(align, r), 10);
        seqan::setClippedBeginPosition(seqan::row(align, r), 3);
    }
    EXPECT_EQ(ControlFilter::Impl::QueryCoordinates(align), (std::pair<uint64_t, uint64_t>{1, 8}));
}

// One filter serves four threads at once, so a search must not leave state in it that another
// search could see. The accuracies are compared exactly, as the same read must take the same steps
// each time.
TEST(ControlFilter, ConcurrentTestsAgree)
{
    const ControlTemplate control;
    const auto filter = MakeFilter(control, {.split = true});
    const std::string read = WithErrors(control.Read(700, 1500), 0.1, 21);
    const auto expected = filter->SplitHit(read);
    ASSERT_TRUE(expected.Found());
    // Sized before the threads start, so that each thread writes to its own element and the
    // references they hold stay valid.
    std::vector<ControlHit> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&filter, &read, &result] { result = filter->SplitHit(read); });
    // All threads must be joined before the results are read, and before the vectors they use go
    // out of scope.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
    {
        EXPECT_EQ(result.queryStart, expected.queryStart);
        EXPECT_EQ(result.queryEnd, expected.queryEnd);
        EXPECT_EQ(result.accuracy, expected.accuracy);
    }
}
