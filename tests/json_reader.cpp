/*
 * Turns JSON text into a tree of TJson values by recursive descent, in one pass with no separate
 * token stage. Value picks a kind from the first character and calls itself for array items and
 * member values, while String and Number read the leaves. The parser's methods share one position,
 * at_, which moves on as text is accepted and which Fail reports, so it has to stand on the
 * offending byte before a failure. The lookups at the end search a finished object from its first
 * member.
 */
#include "json_reader.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

#include "test_support.h"

namespace {

// Value recurses once per level, so this bounds the call stack. 64 nested arrays are read; a 65th
// fails at its own bracket, byte 64.
constexpr int kMaxDepth = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class TJsonParser {
public:
    explicit TJsonParser(std::string_view text) : text_(text) {}

    // Value stops right after the value it read, so what follows is checked here: "[1] 2" fails at
    // byte 4.
    TJson Document()
    {
        TJson value = Value(0);
        SkipSpace();
        if (at_ != text_.size())
            Fail("text after the document");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("JSON at byte " + std::to_string(at_) + ": " + what);
    }

    bool AtEnd() const { return at_ >= text_.size(); }

    void SkipSpace()
    {
        while (!AtEnd() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // Takes c after any white space.
    bool Take(char c)
    {
        SkipSpace();
        if (AtEnd() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    // Take has already skipped the white space when it fails, so the error names the character
    // found instead: {"a" 1} fails at byte 5, not 4.
    void Expect(char c)
    {
        if (!Take(c))
            Fail(std::string("expected '") + c + "'");
    }

    // Skips no white space and leaves at_ alone on a mismatch, so Value can try one word after
    // another. What follows the word is left to the caller: in "truex" the x is refused as text
    // after the document.
    bool TakeWord(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // depth: the arrays and objects around this value.
    TJson Value(int depth)
    {
        SkipSpace();
        if (AtEnd())
            Fail("unexpected end");
        TJson value;
        const char c = text_[at_];
        // Tested before the bracket is consumed, so the error points at it. A scalar may still
        // stand at depth 64.
        if ((c == '{' || c == '[') && depth >= kMaxDepth)
            Fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (c == '{') {
            value.Kind = TJson::TKind::Object;
            ++at_;
            // The empty object is settled here because the loop demands a member after each comma;
            // {"a": 1,} therefore fails at its closing brace, byte 8.
            if (!Take('}')) {
                do {
                    SkipSpace();
                    std::string key = String();
                    Expect(':');
                    // The key is read in a statement of its own because the order in which
                    // arguments are evaluated is not fixed. Repeated keys are all kept, and Find
                    // returns the first.
                    value.Members.emplace_back(std::move(key), Value(depth + 1));
                } while (Take(','));
                Expect('}');
            }
        } else if (c == '[') {
            value.Kind = TJson::TKind::Array;
            ++at_;
            if (!Take(']')) {
                do
                    value.Items.push_back(Value(depth + 1));
                while (Take(','));
                Expect(']');
            }
        } else if (c == '"') {
            value.Kind = TJson::TKind::String;
            value.Text = String();
        } else if (TakeWord("true")) {
            value.Kind = TJson::TKind::Bool;
            value.Bool = true;
        } else if (TakeWord("false")) {
            // Bool is false from the start. The null branch is empty for the same reason: a new
            // TJson is already Null.
            value.Kind = TJson::TKind::Bool;
        } else if (TakeWord("null")) {
        } else if (c == '-' || IsDigit(c)) {
            value.Kind = TJson::TKind::Number;
            value.Number = Number();
        } else {
            Fail("unexpected character");
        }
        return value;
    }

    // Takes one digit or more. With none it fails where the digit should be, as at byte 2 of "1.".
    void Digits()
    {
        if (AtEnd() || !IsDigit(text_[at_]))
            Fail("malformed number");
        while (!AtEnd() && IsDigit(text_[at_]))
            ++at_;
    }

    // JSON's grammar is narrower than from_chars' (no leading zeros, "inf", ".5" or "1."), so it
    // is checked first.
    double Number()
    {
        const std::size_t start = at_;
        if (text_[at_] == '-')
            ++at_;
        // A leading zero ends the integer part, so in "01" the number is 0 and the caller refuses
        // the 1 at byte 1.
        if (!AtEnd() && text_[at_] == '0')
            ++at_;
        else
            Digits();
        if (!AtEnd() && text_[at_] == '.') {
            ++at_;
            Digits();
        }
        if (!AtEnd() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (!AtEnd() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            Digits();
        }
        double number = 0;
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, number);
        if (error != std::errc() || end != text_.data() + at_) {
            // Puts the error on the number's first byte, since the whole of it is at fault:
            // "1e400" fails at byte 0.
            at_ = start;
            Fail("number out of range");
        }
        return number;
    }

    // Reads exactly four hex digits of either case. from_chars stops at the first other character,
    // so comparing end catches "12g4"; at_ moves only on success, which leaves errors at the first
    // digit.
    unsigned Hex4()
    {
        if (text_.size() - at_ < 4)
            Fail("short \\u escape");
        unsigned code = 0;
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (error != std::errc() || end != text_.data() + at_ + 4)
            Fail("bad \\u escape");
        at_ += 4;
        return code;
    }

    // The first byte holds the top bits and each later byte six more: 0xE9 becomes 0xC3 0xA9.
    static void AppendUtf8(unsigned code, std::string& out)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xc0 | (code >> 6));
            out += char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += char(0xe0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else {
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        }
    }

    // A \u escape after its "\u": characters beyond the first plane come as a surrogate pair.
    unsigned CodePoint()
    {
        const unsigned code = Hex4();
        if (code >= 0xdc00 && code < 0xe000)
            Fail("unpaired surrogate");
        if (code < 0xd800 || code >= 0xdc00)
            return code;
        if (!TakeWord("\\u"))
            Fail("unpaired surrogate");
        const unsigned low = Hex4();
        if (low < 0xdc00 || low >= 0xe000)
            Fail("unpaired surrogate");
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }

    // Reads keys and string values alike. at_ must be on the opening quote, so callers skip white
    // space first.
    std::string String()
    {
        if (AtEnd() || text_[at_] != '"')
            Fail("expected a string");
        ++at_;
        std::string out;
        for (;;) {
            if (AtEnd())
                Fail("unterminated string");
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            // The cast matters where char is signed: bytes of 0x80 and above would compare as
            // negative and be refused, though UTF-8 text needs them.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("control character in a string");
            ++at_;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd())
                Fail("unterminated escape");
            switch (text_[at_++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                AppendUtf8(CodePoint(), out);
                break;
            default:
                // The switch has stepped past the letter; going back makes the error name it, byte
                // 2 in "\x" with its quotes.
                --at_;
                Fail("unknown escape");
            }
        }
    }

    // A view only: the caller's text must outlive the parser. at_ never passes its size, which
    // keeps substr and the subtraction in Hex4 valid.
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

const TJson* TJson::Find(std::string_view key) const
{
    for (const auto& [name, value] : Members)
        if (name == key)
            return &value;
    return nullptr;
}

const TJson& TJson::operator[](std::string_view key) const
{
    // One shared null value that outlives every caller, so lookups can be chained through missing
    // members without a check at each step.
    static const TJson kNull;
    const TJson* value = Find(key);
    return value ? *value : kNull;
}

const TJson& TJson::At(std::string_view key) const
{
    if (const TJson* value = Find(key))
        return *value;
    throw std::runtime_error("JSON: no member \"" + std::string(key) + "\"");
}

TJson ParseJson(std::string_view text) { return TJsonParser(text).Document(); }

TJson LoadJsonFile(const std::string& path)
{
    // Read outside the try block, so an exception from LoadBytes passes on without the path being
    // added here. The parsed tree owns its strings and does not need these bytes afterwards.
    const std::vector<std::uint8_t> bytes = LoadBytes(path);
    try {
        return ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}
