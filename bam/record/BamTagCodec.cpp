/*
 * Turns tags into BAM aux bytes and back. Reading goes through ByteReader, which checks its cursor
 * against the bytes left; Decode loops over whole fields, while FromRawData and FieldLength take a
 * single field from its type code on. Writing goes through ByteWriter, first as a counter and then
 * into a buffer of exactly that size, so both passes must take the same branches. Type code and
 * value bytes come from separate functions, NaturalTypeCode and WriteValue, which have to agree
 * for every kind of tag.
 */
#include "bam/record/BamTagCodec.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Zelvor::BAM {

namespace {

[[noreturn]] void Truncated()
{
    throw std::runtime_error{"truncated tag data"};
}

// Being noreturn, this can end a switch default where a value would otherwise have to be returned.
// The writing side passes '0' for a blank tag, which has no type code of its own.
[[noreturn]] void UnsupportedType(char code)
{
    throw std::runtime_error{std::string{"unsupported tag-type encountered: "} + code};
}

[[noreturn]] void UnsupportedArrayType(char code)
{
    throw std::runtime_error{std::string{"unsupported array-tag-type encountered: "} + code};
}

// Must accept the same subtypes as ReadArrayValue; otherwise FieldLength could reject an array
// that Decode reads, or the reverse.
size_t ArrayElementWidth(const char subtype)
{
    switch (subtype) {
        case 'c':
        case 'C':
            return 1;
        case 's':
        case 'S':
            return 2;
        case 'i':
        case 'I':
        case 'f':
            return 4;
        default:
            UnsupportedArrayType(subtype);
    }
}

// A cursor over bytes that must not be read past their end.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : data_{data}, size_{size} {}

    size_t Remaining() const { return size_ - pos_; }
    size_t Position() const { return pos_; }

    // pos_ never passes size_, so Remaining can't wrap. Comparing n with the rest, instead of pos_
    // + n with size_, also rules out overflow for a huge n.
    void Need(size_t n) const
    {
        if (n > Remaining()) Truncated();
    }

    char ReadChar() { return static_cast<char>(Read<uint8_t>()); }

    // Little-endian on every host: the BAM format fixes the byte order.
    template <typename T>
    T Read()
    {
        Need(sizeof(T));
        uint64_t bits = 0;
        // The lowest byte comes first: hex 34 12 read as uint16_t gives 0x1234, which is 4660.
        for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += sizeof(T);
        if constexpr (std::is_same_v<T, float>) {
            const auto word = static_cast<uint32_t>(bits);
            float value;
            std::memcpy(&value, &word, sizeof value);
            return value;
        } else {
            // The narrowing cast brings the sign back: a byte FF leaves bits at 255, which becomes
            // -1 as int8_t.
            return static_cast<T>(bits);
        }
    }

    std::string ReadCString()
    {
        const auto* begin = data_ + pos_;
        // The search is bounded by the remaining bytes, so text whose NUL is absent fails instead
        // of running into whatever follows the block.
        const auto* nul = static_cast<const uint8_t*>(std::memchr(begin, '\0', Remaining()));
        if (nul == nullptr) Truncated();
        std::string text(reinterpret_cast<const char*>(begin), static_cast<size_t>(nul - begin));
        // The extra one steps over the NUL, so an empty string still moves the cursor by one byte.
        pos_ += text.size() + 1;
        return text;
    }

    template <typename T>
    std::vector<T> ReadArray()
    {
        const auto count = Read<uint32_t>();
        // Checked before reserving, so a corrupt count cannot ask for gigabytes.
        Need(static_cast<size_t>(count) * sizeof(T));
        std::vector<T> values;
        values.reserve(count);
        for (uint32_t i = 0; i < count; ++i) values.push_back(Read<T>());
        return values;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

Tag ReadArrayValue(ByteReader& reader)
{
    // The subtype stands between the 'B' and the element count, so it must be consumed before
    // ReadArray reads the count.
    const char subtype = reader.ReadChar();
    switch (subtype) {
        case 'c':
            return Tag{reader.ReadArray<int8_t>()};
        case 'C':
            return Tag{reader.ReadArray<uint8_t>()};
        case 's':
            return Tag{reader.ReadArray<int16_t>()};
        case 'S':
            return Tag{reader.ReadArray<uint16_t>()};
        case 'i':
            return Tag{reader.ReadArray<int32_t>()};
        case 'I':
            return Tag{reader.ReadArray<uint32_t>()};
        case 'f':
            return Tag{reader.ReadArray<float>()};
        default:
            UnsupportedArrayType(subtype);
    }
}

// Reads one value whose type code has just been read.
Tag ReadValue(ByteReader& reader, const char typeCode)
{
    switch (typeCode) {
        case 'A':
        case 'a':
            // The character is held as a plain number; only the modifier tells it from a 'C'
            // value, and without it Encode would write 'C'.
            return Tag{reader.Read<uint8_t>(), TagModifier::PRINTABLE_CHAR};
        case 'c':
            return Tag{reader.Read<int8_t>()};
        case 'C':
            return Tag{reader.Read<uint8_t>()};
        case 's':
            return Tag{reader.Read<int16_t>()};
        case 'S':
            return Tag{reader.Read<uint16_t>()};
        case 'i':
            return Tag{reader.Read<int32_t>()};
        case 'I':
            return Tag{reader.Read<uint32_t>()};
        case 'f':
            return Tag{reader.Read<float>()};
        case 'Z':
            return Tag{reader.ReadCString()};
        case 'H':
            // The bytes are laid out as for 'Z'. The modifier is what lets NaturalTypeCode give
            // back 'H'.
            return Tag{reader.ReadCString(), TagModifier::HEX_TEXT};
        case 'B':
            return ReadArrayValue(reader);
        default:
            // An unknown code can't be skipped: the length of its value is unknown, so the next
            // field can't be found.
            UnsupportedType(typeCode);
    }
}

// Writes into a buffer sized beforehand, or, given none, only counts: the
// same walk measures a field and then fills it.
class ByteWriter
{
public:
    explicit ByteWriter(uint8_t* out = nullptr) : out_{out} {}

    size_t Size() const { return size_; }

    // Little-endian on every host: the BAM format fixes the byte order.
    template <typename T>
    void Write(const T value)
    {
        uint64_t bits;
        if constexpr (std::is_same_v<T, float>) {
            uint32_t word;
            std::memcpy(&word, &value, sizeof word);
            bits = word;
        } else {
            // Sign extension does no harm, as only the low sizeof(T) bytes are kept: -2 as int16_t
            // is written as FE FF.
            bits = static_cast<uint64_t>(value);
        }
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        Put(bytes, sizeof bytes);
    }

    void WriteChar(char c) { Put(&c, 1); }

    void WriteCString(const std::string& text)
    {
        Put(text.data(), text.size());
        WriteChar('\0');
    }

    template <typename T>
    void WriteArray(char subtype, const std::vector<T>& values)
    {
        // The 'B' itself is the caller's to write. Three uint16_t values take 1 byte of subtype, 4
        // of count and 6 of data, 11 in all.
        WriteChar(subtype);
        Write(static_cast<uint32_t>(values.size()));
        if constexpr (std::endian::native == std::endian::little) {
            // Per-pulse arrays run to hundreds of thousands of values: BAM's
            // little-endian layout is the memory layout here.
            Put(values.data(), values.size() * sizeof(T));
        } else {
            for (const auto v : values) Write(v);
        }
    }

private:
    void Put(const void* bytes, const size_t n)
    {
        // An empty vector may hand over a null pointer, which memcpy must not get even for zero
        // bytes. size_ grows with or without a buffer, which is what makes the counting pass match
        // the writing pass.
        if (out_ != nullptr && n > 0) std::memcpy(out_ + size_, bytes, n);
        size_ += n;
    }

    uint8_t* out_;
    size_t size_ = 0;
};

// The value bytes in the natural form of the tag's kind.
void WriteValue(ByteWriter& writer, const Tag& tag)
{
    boost::apply_visitor(
        [&](const auto& v) {
            using Held = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<Held, boost::blank>) {
                UnsupportedType('0');
            } else if constexpr (std::is_same_v<Held, std::string>) {
                writer.WriteCString(v);
            } else if constexpr (std::is_same_v<Held, std::vector<int8_t>>) {
                writer.WriteArray('c', v);
            } else if constexpr (std::is_same_v<Held, std::vector<uint8_t>>) {
                writer.WriteArray('C', v);
            } else if constexpr (std::is_same_v<Held, std::vector<int16_t>>) {
                writer.WriteArray('s', v);
            } else if constexpr (std::is_same_v<Held, std::vector<uint16_t>>) {
                writer.WriteArray('S', v);
            } else if constexpr (std::is_same_v<Held, std::vector<int32_t>>) {
                writer.WriteArray('i', v);
            } else if constexpr (std::is_same_v<Held, std::vector<uint32_t>>) {
                writer.WriteArray('I', v);
            } else if constexpr (std::is_same_v<Held, std::vector<float>>) {
                writer.WriteArray('f', v);
            } else {
                // The scalars end up here, and the held type alone sets the width: an int16_t
                // gives the two bytes that code 's' announces.
                writer.Write(v);
            }
        },
        tag.Data());
}

char NaturalTypeCode(const Tag& tag, const bool hexText)
{
    switch (tag.Kind()) {
        case TagKind::INT8:
            return 'c';
        case TagKind::UINT8:
            return 'C';
        case TagKind::INT16:
            return 's';
        case TagKind::UINT16:
            return 'S';
        case TagKind::INT32:
            return 'i';
        case TagKind::UINT32:
            return 'I';
        case TagKind::FLOAT:
            return 'f';
        case TagKind::STRING:
            return hexText ? 'H' : 'Z';
        case TagKind::BLANK:
            UnsupportedType('0');
        default:
            // Arrays share one code; their element type is told by the subtype that WriteArray
            // puts in front of the count.
            return 'B';
    }
}

// The additional modifier can add a form but not cancel one: passing NO_MODIFIER leaves the tag's
// own modifier in force.
bool Either(const Tag& tag, const TagModifier additional, const TagModifier wanted)
{
    return tag.Modifier() == wanted || additional == wanted;
}

}  // namespace

std::vector<uint8_t> BamTagCodec::Encode(const TagCollection& tags)
{
    const auto write = [&tags](ByteWriter& writer) {
        for (const auto& [name, tag] : tags) {
            // Tested before blank tags are skipped, so a blank tag with a bad name fails too. This
            // happens in the counting pass, before the buffer is allocated.
            if (name.size() != 2) throw std::runtime_error{"malformatted tag name: " + name};
            if (tag.IsBlank()) continue;
            writer.WriteChar(name[0]);
            writer.WriteChar(name[1]);
            if (tag.Modifier() == TagModifier::PRINTABLE_CHAR) {
                const char c = tag.ToPrintableChar();
                writer.WriteChar('A');
                writer.WriteChar(c);
            } else {
                writer.WriteChar(NaturalTypeCode(tag, tag.Modifier() == TagModifier::HEX_TEXT));
                WriteValue(writer, tag);
            }
        }
    };
    // For example, a tag NM holding the uint8_t 5 counts as 4 bytes: two of name, 'C', and the
    // value.
    ByteWriter counter;
    write(counter);
    std::vector<uint8_t> bytes(counter.Size());
    // With nothing to encode, data() may be null and the writer then only counts, which is fine as
    // there are no bytes to store.
    ByteWriter writer{bytes.data()};
    write(writer);
    return bytes;
}

TagCollection BamTagCodec::Decode(const std::vector<uint8_t>& data)
{
    TagCollection tags;
    ByteReader reader{data.data(), data.size()};
    while (reader.Remaining() > 0) {
        // Two name characters and a type code are the least a field can start with, so one or two
        // leftover bytes fail here.
        reader.Need(3);
        std::string name{reader.ReadChar()};
        name += reader.ReadChar();
        const char typeCode = reader.ReadChar();
        Tag decoded = ReadValue(reader, typeCode);

        // A repeated name keeps the later value; its modifier stays unless the
        // later field's type sets one.
        const auto [it, inserted] = tags.try_emplace(name);
        // Settled before the assignment below overwrites the old tag. If XX comes first as 'H' and
        // then as 'Z', the later text is kept with HEX_TEXT, and Encode writes it as 'H'.
        const TagModifier modifier = (inserted || decoded.Modifier() != TagModifier::NO_MODIFIER)
                                         ? decoded.Modifier()
                                         : it->second.Modifier();
        it->second = std::move(decoded);
        it->second.Modifier(modifier);
    }
    return tags;
}

Tag BamTagCodec::FromRawData(const uint8_t* typeCode, const size_t available)
{
    // available may reach far beyond this field; bytes after the value are left unread. Zero
    // available bytes fail at the type code.
    ByteReader reader{typeCode, available};
    const char code = reader.ReadChar();
    return ReadValue(reader, code);
}

size_t BamTagCodec::FieldLength(const uint8_t* typeCode, const size_t available)
{
    ByteReader reader{typeCode, available};
    const char code = reader.ReadChar();
    size_t valueLength = 0;
    switch (code) {
        case 'A':
        case 'a':
        case 'c':
        case 'C':
            valueLength = 1;
            break;
        case 's':
        case 'S':
            valueLength = 2;
            break;
        case 'i':
        case 'I':
        case 'f':
            valueLength = 4;
            break;
        case 'Z':
        case 'H':
            // Type code, text and NUL: "abc" gives 1 + 3 + 1 = 5. ReadCString has already checked
            // that the NUL is there.
            return 1 + reader.ReadCString().size() + 1;
        case 'B': {
            const size_t width = ArrayElementWidth(reader.ReadChar());
            const auto count = reader.Read<uint32_t>();
            valueLength = static_cast<size_t>(count) * width;
            break;
        }
        default:
            UnsupportedType(code);
    }
    // Position is 1 after a scalar's type code and 6 after an array's header. An 'i' field thus
    // gives 5, and a 'B' field with three 'S' elements 6 + 6 = 12. The two name bytes are not
    // included.
    reader.Need(valueLength);
    return reader.Position() + valueLength;
}

size_t BamTagCodec::RawDataLength(const Tag& tag, const TagModifier& additionalModifier)
{
    ByteWriter counter;
    // Has to branch just as WriteRawData does, since a caller sizes its buffer by this result.
    if (Either(tag, additionalModifier, TagModifier::PRINTABLE_CHAR)) {
        counter.WriteChar(tag.ToPrintableChar());
    } else {
        WriteValue(counter, tag);
    }
    return counter.Size();
}

uint8_t* BamTagCodec::WriteRawData(const Tag& tag, const TagModifier& additionalModifier, uint8_t* out)
{
    ByteWriter writer{out};
    if (Either(tag, additionalModifier, TagModifier::PRINTABLE_CHAR)) {
        writer.WriteChar(tag.ToPrintableChar());
    } else {
        WriteValue(writer, tag);
    }
    return out + writer.Size();
}

std::vector<uint8_t> BamTagCodec::ToRawData(const Tag& tag, const TagModifier& additionalModifier)
{
    // Even empty values take space, a NUL for a string and five bytes for an array, so the buffer
    // is never empty and WriteRawData gets a real pointer.
    std::vector<uint8_t> bytes(RawDataLength(tag, additionalModifier));
    WriteRawData(tag, additionalModifier, bytes.data());
    return bytes;
}

char BamTagCodec::TagTypeCode(const Tag& tag, const TagModifier& additionalModifier)
{
    // The character form is tested first and so wins over hex if both are asked for.
    if (Either(tag, additionalModifier, TagModifier::PRINTABLE_CHAR)) {
        const auto value = IntegralValue(tag);
        if (!value) {
            throw std::runtime_error{"tag-type not convertible to ASCII, tag-type: " +
                                     std::to_string(static_cast<int>(tag.Kind()))};
        }
        // Accepts '!' (33) to '~' (126); a space (32) or a newline (10) is refused.
        if (*value < 33 || *value > 126) {
            throw std::runtime_error{"invalid integer value for ASCII char, value: " +
                                     std::to_string(*value)};
        }
        return 'A';
    }
    // Hex matters only for strings: an int32_t tag with HEX_TEXT still yields 'i'.
    return NaturalTypeCode(tag, Either(tag, additionalModifier, TagModifier::HEX_TEXT));
}

}  // namespace Zelvor::BAM
