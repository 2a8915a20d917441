/*
 * Pins down four small utilities: an XML wrapper with a prefix-tolerant child lookup, an input
 * stream over a memory block, a map shared between threads, and a scope guard that frees oversized
 * buffers. The tests share no state and can run in any order. The XML error tests compare message
 * text that includes pugixml's own wording and layout, so a change in either shows up here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/api/GiveBackOnExit.h"
#include "common/api/ThreadSafeMap.h"
#include "common/api/ZVXml.h"
#include "common/api/imemstream.h"

using Zelvor::GiveBackOnExit;
using Zelvor::ThreadSafeMap;
using Zelvor::Text::imemstream;
using Zelvor::Text::ZVXml;
using Zelvor::Text::ZVXmlException;

TEST(ZVXml, FindsChildrenWithOrWithoutTheAskedPrefix)
{
    std::istringstream in(
        "<?xml version=\"1.0\"?>"
        "<zvds:SubreadSet xmlns:zvds=\"urn:x\">"
        "<DataSetMetadata><TotalLength>5</TotalLength></DataSetMetadata>"
        "<zvds:Prefixed/>"
        "<Local/>"
        "</zvds:SubreadSet>");
    ZVXml xml(in);
    const pugi::xml_node root = ZVXml::ChildIgnoreNamespace(xml.CurrentNode(), "zvds:SubreadSet");
    ASSERT_TRUE(root);

    // The name is tried as given first, and only then without its prefix: no child is called
    // zvds:DataSetMetadata, so the second lookup finds DataSetMetadata.
    EXPECT_STREQ(ZVXml::ChildIgnoreNamespace(root, "zvds:DataSetMetadata").name(), "DataSetMetadata");
    EXPECT_STREQ(ZVXml::ChildIgnoreNamespace(root, "DataSetMetadata").name(), "DataSetMetadata");
    EXPECT_STREQ(ZVXml::ChildIgnoreNamespace(root, "zvds:Prefixed").name(), "zvds:Prefixed");
    EXPECT_FALSE(ZVXml::ChildIgnoreNamespace(root, "Prefixed"));  // children's names are compared whole
    // Only the first prefix is dropped, so this looks for b:Local and finds nothing. A null
    // pugixml node has an empty name, not a null pointer, which keeps the string comparison valid.
    EXPECT_STREQ(ZVXml::ChildIgnoreNamespace(root, "a:b:Local").name(), "");
    EXPECT_STREQ(ZVXml::ChildIgnoreNamespace(root, "a:Local").name(), "Local");
    EXPECT_FALSE(ZVXml::ChildIgnoreNamespace(root, "Missing"));
    EXPECT_FALSE(ZVXml::ChildIgnoreNamespace(root, "x:Missing"));

    // Everything after the first colon is the name looked up the second time.
    std::istringstream twoColons("<r><b:Local/></r>");
    ZVXml other(twoColons);
    const pugi::xml_node r = other.CurrentNode().child("r");
    EXPECT_STREQ(ZVXml::ChildIgnoreNamespace(r, "a:b:Local").name(), "b:Local");

    // A wrapped node is looked at in place.
    ZVXml wrapped(root);
    // Equal handles mean the same node of the same document, not a copy, so xml has to outlive
    // wrapped.
    EXPECT_EQ(wrapped.CurrentNode(), root);
    EXPECT_NO_THROW(wrapped.assert1(true));
}

TEST(ZVXml, MalformedDocumentAndFailedAssertionsDescribeTheDocument)
{
    std::istringstream bad("<a><b></a>");
    try {
        ZVXml xml(bad);
        FAIL() << "malformed XML accepted";
    } catch (const ZVXmlException& e) {
        // rfind with position 0 can only match at the start, which makes this a prefix test; the
        // dump of the half-parsed document after it is left open.
        EXPECT_EQ(
            std::string(e.what()).rfind("xml error: parseResult:Start-end tags mismatch currentnode:", 0), 0u)
            << e.what();
    }

    std::istringstream good("<a><b/></a>");
    ZVXml xml(good);
    EXPECT_NO_THROW(xml.assert1(true));
    try {
        xml.assert1(false);
        FAIL() << "assert1(false) returned";
    } catch (const ZVXmlException& e) {
        // The input has no XML declaration; pugixml adds one when it prints a whole document, so
        // it appears in the dom part but not before the current node.
        EXPECT_STREQ(e.what(),
                     "xml error: parseResult:No error currentnode:<a>\n\t<b />\n</a>\n"
                     " dom:<?xml version=\"1.0\"?>\n<a>\n\t<b />\n</a>\n");
    }
}

TEST(imemstream, ReadsExactlyTheBlockAndCannotSeek)
{
    const char block[] = "0123456789ABC";
    // The block holds 13 characters, so stopping after 9 shows that the given length ends the
    // stream, not the terminating null.
    imemstream ten(block, 10);
    std::string text((std::istreambuf_iterator<char>(ten)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0123456789");

    imemstream words(block, 10);
    int number = 0;
    words >> number;
    // Extraction is decimal by default, so the leading zero does not make the number octal. The
    // digits run up to the end of the block, which sets eof although the read succeeds.
    EXPECT_EQ(number, 123456789);
    EXPECT_TRUE(words.eof());

    imemstream empty(block, 0);
    EXPECT_EQ(empty.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(empty.eof());
    EXPECT_TRUE(empty.fail());

    imemstream positioned(block, 10);
    // A tellg that has no position to report returns -1 without setting failbit, so the failure
    // checked below comes from seekg.
    EXPECT_EQ(positioned.tellg(), std::streampos(-1));
    positioned.seekg(3);
    EXPECT_TRUE(positioned.fail());
}

TEST(ThreadSafeMap, SetReplacesGetInsertsHasKeyDoesNot)
{
    // The value type can only be moved, so this compiles only while Set and Get manage without
    // copying it.
    ThreadSafeMap<uint32_t, std::unique_ptr<std::string>> map;
    EXPECT_TRUE(map.Empty());

    auto first = std::make_unique<std::string>("first");
    map.Set(7, std::move(first));
    // The null pointer shows that Set took over the string.
    EXPECT_EQ(first, nullptr);
    map.Set(7, std::make_unique<std::string>("second"));
    EXPECT_EQ(map.Size(), 1u);
    EXPECT_EQ(*map.Get(7), "second");

    EXPECT_FALSE(map.HasKey(8));
    EXPECT_EQ(map.Size(), 1u);
    EXPECT_EQ(map.Get(8), nullptr);  // inserted with an empty value
    EXPECT_TRUE(map.HasKey(8));

    map.Erase(7);
    map.Erase(8);
    map.Erase(99);  // missing: no error
    EXPECT_TRUE(map.Empty());
}

TEST(ThreadSafeMap, ConcurrentWritersAndErasersKeepEveryEntry)
{
    // The shape of the result writer's batch map: workers store, another thread erases.
    ThreadSafeMap<uint32_t, std::vector<int>> map;
    constexpr uint32_t kPerThread = 2000;
    std::vector<std::thread> writers;
    for (uint32_t t = 0; t < 4; ++t) {
        // Each writer has its own block of keys, writer 1 storing 2000 to 3999, so no key is
        // stored twice and 8000 are stored in all.
        writers.emplace_back([&map, t] {
            for (uint32_t i = 0; i < kPerThread; ++i)
                map.Set(t * kPerThread + i, std::vector<int>(3, int(i)));
        });
    }
    std::thread eraser([&map] {
        // Takes the even keys, waiting for each to appear. The wait must use HasKey: Get would
        // insert an empty entry, the erase could then come before the writer's Set, and the key
        // would be back for good.
        for (uint32_t key = 0; key < 4 * kPerThread; key += 2) {
            while (!map.HasKey(key)) std::this_thread::yield();
            map.Erase(key);
        }
    });
    for (auto& w : writers) w.join();
    eraser.join();
    // 8000 stored less 4000 even keys erased leaves the 4000 odd ones. The count holds only after
    // both joins.
    EXPECT_EQ(map.Size(), 2u * kPerThread);
    for (uint32_t key = 1; key < 4 * kPerThread; key += 2) ASSERT_EQ(map.Get(key).size(), 3u) << key;
}

TEST(GiveBackOnExit, BuffersBeyondTheLimitGoBackHoweverTheScopeEnds)
{
    // 1000 bytes may stay: the vector of 1000 bytes keeps its storage, the
    // one of 1001 and the string of 2000 lose theirs, with their contents.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "left by an exception" : "left normally");
        // The buffers are declared outside the try block so that they outlive the guard and can be
        // inspected after it has run.
        std::vector<uint8_t> atLimit(1000, 1);
        std::vector<uint8_t> beyond(1001, 2);
        std::string text(2000, 'x');
        const uint8_t* kept = atLimit.data();
        try {
            // The guard needs a name: an unnamed temporary would be destroyed at the end of this
            // statement, before the throw. When the exception leaves the block, unwinding destroys
            // the guard before the handler is entered.
            const GiveBackOnExit giveBack(1000, atLimit, beyond, text);
            if (throws) throw std::runtime_error("stop");
        } catch (const std::runtime_error&) {
        }
        // An unchanged address shows that the storage was kept, not freed and allocated again.
        EXPECT_EQ(atLimit.data(), kept);
        EXPECT_EQ(atLimit.size(), 1000U);
        EXPECT_EQ(beyond.capacity(), 0U);
        // An empty string may have a nonzero capacity from its built-in buffer, so the limit is
        // that of a fresh string, not 0.
        EXPECT_LE(text.capacity(), std::string().capacity());
    }
}
