// Grouped numbers, decimal totals, date, time and elapsed texts, columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/base64.h"
#include "text/calendar.h"
#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/decimal_text.h"
#include "text/format.h"
#include "text/grouped.h"
#include "text/path_order.h"
#include "text/utf8.h"
#include "text/wide_count.h"

namespace tallex {
namespace {

// The edges are where a comma first appears (999 to 1,000) and where 32 bits end. The cast of -1
// gives 4294967295 before it widens to 64 bits, so that row expects the same text as the one above
// it.
TEST(GroupedNumber, GroupsThreeDigitsFromTheRight) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {4294967295u, "4,294,967,295"},
      {static_cast<std::uint32_t>(-1), "4,294,967,295"},
      {5000000000ull, "5,000,000,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(grouped_number(c.value), c.text) << c.value;
}

TEST(GroupedDecimal, GroupsAnyLength) {
  // An empty total stays empty here; it does not turn into "0".
  EXPECT_EQ(grouped_decimal(DecimalText()), "");
  EXPECT_EQ(grouped_decimal(DecimalText("7")), "7");
  // Twenty digits are more than a 64-bit number can hold here, so the grouping has to work on the
  // digits as text. Six commas make the 26 characters checked below.
  const std::string twenty = grouped_decimal(DecimalText("12345678901234567890"));
  EXPECT_EQ(twenty, "12,345,678,901,234,567,890");
  EXPECT_EQ(twenty.size(), 26u);
}

// An empty total counts as zero, and adding 0 to it gives the digit "0", not an empty text. The
// other rows make the carry lengthen the number (999 + 1) or take the sum past 32 and past 64
// bits.
TEST(DecimalAdd, AddsBeyondThirtyTwoBits) {
  const struct {
    const char* total;
    std::uint64_t value;
    const char* sum;
  } cases[] = {
      {"", 0, "0"},
      {"", 42, "42"},
      {"999", 1, "1000"},
      {"4294967295", 4294967295u, "8589934590"},
      {"12345678901234567890", 5, "12345678901234567895"},
      {"1", 18446744073709551615ull, "18446744073709551616"},
  };
  for (const auto& c : cases) {
    DecimalText total{std::string(c.total)};
    // The sum replaces the total in place, so each row starts from a total of its own.
    decimal_add(total, c.value);
    EXPECT_EQ(total.digits(), c.sum) << c.total << " + " << c.value;
  }
}

TEST(WideDigits, BothSidesOfSixtyFourBits) {
  // Widened before the 1 is added below: in 64 bits k64 + 1 would wrap round to 0.
  constexpr WideCount k64 = WideCount{UINT64_MAX};
  const struct {
    WideCount value;
    const char* digits;
  } cases[] = {
      {0, "0"},
      {k64, "18446744073709551615"},
      {k64 + 1, "18446744073709551616"},
      {~WideCount{0}, "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wide_digits(c.value), c.digits);
    // The same digits are read back, so the whole range, up to 2^128 - 1 in the last row, has to
    // survive both directions.
    WideCount back = 0;
    EXPECT_TRUE(parse_wide(c.digits, back) && back == c.value) << c.digits;
  }
}

TEST(DateTimeText, PackedWords) {
  // The year since 1980 starts at bit 9, the month at bit 5, and the day is in the low five bits:
  // 33 is 32 + 1, month 1 and day 1 of 1980. Only two digits of the year are shown, so 1980 + 127
  // = 2107 ends up as "07". A word of 0 names no date and gives dashes.
  const struct {
    std::uint32_t word;
    const char* date;
  } dates[] = {
      {0, "--.--.--"},
      {33, "80.01.01"},
      {(19u << 9) | (12u << 5) | 31u, "99.12.31"},
      {(20u << 9) | (1u << 5) | 1u, "00.01.01"},
      {(127u << 9) | (12u << 5) | 31u, "07.12.31"},
  };
  for (const auto& c : dates) EXPECT_EQ(fdate_text(c.word), c.date) << c.word;

  // The hour starts at bit 11, the minute at bit 5, and the low five bits hold half the seconds,
  // so 29 reads as 58. Fields past the clock's range are shown as they stand (31:63:00), and 0
  // gives dashes, not midnight.
  const struct {
    std::uint32_t word;
    const char* time;
  } times[] = {
      {0, "--:--:--"},
      {29, "00:00:58"},
      {1, "00:00:02"},
      {(23u << 11) | (59u << 5) | 29u, "23:59:58"},
      {(31u << 11) | (63u << 5), "31:63:00"},
  };
  for (const auto& c : times) EXPECT_EQ(ftime_text(c.word), c.time) << c.word;
}

// Fractions are cut, not rounded (59.9 stays 0:00:59), hours run on past a day (25:00:00), and a
// negative span shows as zero.
TEST(ElapsedText, HoursMinutesSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0:00:00"},   {59, "0:00:59"},    {59.9, "0:00:59"},   {60, "0:01:00"},
      {3599, "0:59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"},   {25 * 3600, "25:00:00"},
      {-5, "0:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(elapsed_text(c.seconds), c.text) << c.seconds;
}

// A valid sequence counts as one character, while bytes that form none count one each: the
// overlong pair gives 2 and the surrogate's three bytes give 3.
TEST(Columns, CountCharactersNotBytes) {
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\xC3\xA9t\xC3\xA9"), 3u);          // été
  EXPECT_EQ(char_count("\xF0\x9F\x98\x80"), 1u);           // one emoji
  EXPECT_EQ(char_count("\xC3"), 1u);                       // cut sequence
  EXPECT_EQ(char_count("\xC0\xAF"), 2u);                   // overlong form
  EXPECT_EQ(char_count("\xED\xA0\x80"), 3u);               // surrogate
  // Two bytes but one column, so two blanks are added to reach three.
  EXPECT_EQ(pad_right("\xC3\xA9", 3), "\xC3\xA9  ");
  EXPECT_EQ(pad_left("ab", 4), "  ab");
  // Padding leaves a text that is already too long whole; fit, below, both cuts and pads.
  EXPECT_EQ(pad_right("abcdef", 3), "abcdef");
  EXPECT_EQ(fit("abcdef", 3), "abc");
  EXPECT_EQ(fit("ab", 4), "ab  ");
  // A cut never splits a sequence.
  EXPECT_EQ(fit("a\xC3\xA9\xC3\xA9", 2), "a\xC3\xA9");
}

TEST(Columns, WidthsFromTheUnicodeData) {
  const struct {
    const char* text;
    std::size_t columns;
  } cases[] = {
      {"abc", 3},
      {"e\xCC\x81", 1},                 // e and a combining acute accent
      {"\xE8\xB3\x87\xE6\x96\x99", 4},  // 資料
      {"\xEF\xBD\xB6\xEF\xBE\x9E", 2},  // halfwidth katakana and its sound mark
      {"\xE3\x80\x80", 2},              // ideographic space
      {"\xF0\x9F\x98\x80", 2},          // 😀
      {"\xE2\x80\x8B", 0},              // zero-width space
      {"\x01\x7F", 2},                  // controls, shown as "??"
      {"\xC2\x85", 1},                  // C1 control, shown as "?"
      {"\xFF\xC3\xC0\xAF", 4},          // no valid UTF-8: a column a byte
      {"\xED\xA0\x80", 3},              // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(column_count(c.text), c.columns) << c.text;
  // Three bytes that take two columns leave room for one blank.
  EXPECT_EQ(pad_right("\xE8\xB3\x87", 3), "\xE8\xB3\x87 ");
  EXPECT_EQ(pad_left("\xE8\xB3\x87", 3), " \xE8\xB3\x87");
  // A wide character that would pass the last column leaves a blank.
  EXPECT_EQ(fit("a\xE8\xB3\x87\xE6\x96\x99", 4), "a\xE8\xB3\x87 ");
  // An accent stays with the character it sits on.
  EXPECT_EQ(fit("abe\xCC\x81z", 3), "abe\xCC\x81");
  // The character needs two columns and only one is there, so it is dropped and a blank keeps the
  // width.
  EXPECT_EQ(fit("\xE8\xB3\x87", 1), " ");
}

TEST(Format, ShortAndLongTexts) {
  EXPECT_EQ(format("%4d|%-3s|", 7, "a"), "   7|a  |");
  const std::string long_text(1000, 'x');
  EXPECT_EQ(format("<%s>", long_text.c_str()), "<" + long_text + ">");
  EXPECT_EQ(format("%s", ""), "");
}

// Only the escape byte itself is replaced; the "[2J" after it stays as plain text, which a
// terminal no longer acts on.
TEST(Columns, ControlBytesShowAsQuestionMarks) {
  EXPECT_EQ(printable("a\x1b[2Jb\n\x7f\t"), "a?[2Jb???");
  EXPECT_EQ(printable("\xC3\xA9"), "\xC3\xA9");
  // Long names are scanned eight bytes at a time: a byte to show as "?",
  // or one to keep, at every place of a run of ASCII.
  const struct {
    // A lone 0x9B and the same control written in UTF-8 (C2 9B) both become a single "?", while
    // the invalid byte 0xFF is kept as it is.
    const char* bytes;
    const char* shown;
  } cases[] = {{"\x01", "?"},
               {"\x1F", "?"},
               {"\x7F", "?"},
               {"\x9B", "?"},
               {"\xC2\x9B", "?"},
               {"\xFF", "\xFF"},
               {"\xC3\xA9", "\xC3\xA9"},
               {" ", " "},
               {"~", "~"}};
  for (const auto& c : cases) {
    // With 20 filler characters around it, the tested byte falls on every place of an eight-byte
    // step and also in the shorter rest at the end. The filler after it is '~' (0x7E), right below
    // the replaced 0x7F, so a limit that is off by one would show.
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string before(at, 'a');
      const std::string after(20 - at, '~');
      EXPECT_EQ(printable(before + c.bytes + after), before + c.shown + after) << at << " " << c.shown;
    }
  }
}

TEST(IsoTime, WritesAndReadsBackEveryMoment) {
  const struct {
    // The seconds are UTC and the offset is added for the text: 10:30 UTC with -34200 reads 01:00
    // at -09:30. In the INT64_MAX row with +14:00 and the INT64_MIN row with -12:00, that sum no
    // longer fits in 64 bits. Nanoseconds are left out when 0 and otherwise take nine digits.
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    std::int32_t offset;
    const char* text;
  } cases[] = {
      {0, 0, 0, "1970-01-01T00:00:00+00:00"},
      {1797849000, 0, 3600, "2026-12-21T11:30:00+01:00"},
      {1797849000, 5, -34200, "2026-12-21T01:00:00.000000005-09:30"},
      {951782400, 999999999, 0, "2000-02-29T00:00:00.999999999+00:00"},
      {-1, 0, 0, "1969-12-31T23:59:59+00:00"},
      {4102444800, 0, 20700, "2100-01-01T05:45:00+05:45"},
      // Every year that 64-bit seconds hold, in four digits where they do
      // and with a sign past them.
      {-62135596800, 0, 0, "0001-01-01T00:00:00+00:00"},
      {-62135596801, 0, 0, "0000-12-31T23:59:59+00:00"},
      {-62167219201, 0, 0, "-0001-12-31T23:59:59+00:00"},
      {253402300799, 999999999, 0, "9999-12-31T23:59:59.999999999+00:00"},
      {253402300800, 0, 0, "+10000-01-01T00:00:00+00:00"},
      {253402297200, 0, 3600, "+10000-01-01T00:00:00+01:00"},
      {INT64_MAX, 999999999, 0, "+292277026596-12-04T15:30:07.999999999+00:00"},
      {INT64_MAX, 0, 50400, "+292277026596-12-05T05:30:07+14:00"},
      {INT64_MIN, 0, 0, "-292277022657-01-27T08:29:52+00:00"},
      {INT64_MIN, 0, -43200, "-292277022657-01-26T20:29:52-12:00"},
  };
  for (const auto& c : cases) {
    std::string text;
    append_iso_time(text, c.seconds, c.nanoseconds, c.offset);
    EXPECT_EQ(text, c.text);
    // These start at 1 because the first row expects three zeros: a reader that set nothing would
    // otherwise pass it.
    std::int64_t seconds = 1;
    std::uint32_t nanoseconds = 1;
    std::int32_t offset = 1;
    ASSERT_TRUE(parse_iso_time(text, seconds, nanoseconds, offset)) << text;
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(nanoseconds, c.nanoseconds);
    EXPECT_EQ(offset, c.offset);
  }
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::int32_t offset = 0;
  // Other writers' forms that name a moment are read too.
  ASSERT_TRUE(parse_iso_time("2026-12-21T10:30:00.5Z", seconds, nanoseconds, offset));
  // The digits after the point are a fraction, so .5 is scaled up to nine places.
  EXPECT_EQ(nanoseconds, 500000000u);
  // A zone is required, a fraction has one to nine digits, the day must exist in its month, and no
  // blank is skipped. The two twelve-digit years lie one second past INT64_MAX and one second
  // before INT64_MIN.
  for (const char* bad : {"", "2026-12-21", "2026-02-30T00:00:00Z", "2026-12-21T24:00:00Z",
                          "2026-12-21T10:30:00", "2026-12-21T10:30:00.Z", "2026-12-21T10:30:00.1234567890Z",
                          "2026-12-21T10:30:00+1:00", "2026-12-21 10:30:00Z", "2026-12-21T10:30:00+00:00 ",
                          // Past four digits a year has its sign; past 64 bits it is no time.
                          "10000-01-01T00:00:00+00:00", "+999-01-01T00:00:00Z", "026-12-21T10:30:00Z",
                          "+292277026596-12-04T15:30:08+00:00", "-292277022657-01-27T08:29:51+00:00",
                          "+1000000000000-01-01T00:00:00Z"}) {
    EXPECT_FALSE(parse_iso_time(bad, seconds, nanoseconds, offset)) << bad;
  }
}

TEST(IsoTime, PackedDatesAndMinutes) {
  std::uint32_t date = 0;
  ASSERT_TRUE(parse_packed_date("2026-12-21", date));
  EXPECT_EQ(iso_date_of_packed(date), "2026-12-21");
  // A 16-bit date word ends at 2107 (1980 + 127); this year needs the wider word.
  ASSERT_TRUE(parse_packed_date("3999-01-01", date));
  EXPECT_EQ(iso_date_of_packed(date), "3999-01-01");
  std::int32_t minute = 0;
  ASSERT_TRUE(parse_packed_minute("23:59", minute));
  // The hour is multiplied by 64, not 60, which leaves the minute the low six bits: 23 * 64 + 59 =
  // 1531.
  EXPECT_EQ(minute, 23 * 64 + 59);
  EXPECT_EQ(iso_minute_of_packed(minute), "23:59");
  // Years count from 1980, so the last day of 1979 is refused, as are months outside 1 to 12 and
  // missing digits or hyphens.
  for (const char* bad : {"1979-12-31", "2026-13-01", "2026-00-10", "2026-1-01", "20261221", "x026-12-21"}) {
    EXPECT_FALSE(parse_packed_date(bad, date)) << bad;
  }
  for (const char* bad : {"24:00", "12:60", "1:00", "12-00"})
    EXPECT_FALSE(parse_packed_minute(bad, minute)) << bad;
}

// Three bytes become four characters; one byte left over ends in "==", two in "=". The last row
// has 20 bytes, six threes and two over, hence its single "=".
TEST(Base64, RoundTripsAnyBytesAndRefusesWhatIsNot) {
  const struct {
    // A std::string, so that a row can give its length: a plain literal starting with a zero byte
    // would be taken as empty.
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
  };
  for (const auto& c : cases) {
    std::string text;
    append_base64(text, c.bytes);
    EXPECT_EQ(text, c.text);
    std::string back;
    ASSERT_TRUE(decode_base64(text, back));
    EXPECT_EQ(back, c.bytes);
  }
  std::string back;
  // A length that divides by four is not enough: "=" may stand only at the very end, at most
  // twice, and nothing may follow it.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!", "=Zm9", "Zg==Zg==", "Zm 9v"}) {
    EXPECT_FALSE(decode_base64(bad, back)) << bad;
  }
}

TEST(PathOrder, AWalkMeetsADirectoryBeforeWhatLiesBelowIt) {
  // The separator sorts before every other byte: C:\A\B comes before C:\A-B.
  const char* order[] = {"C:\\",    "C:\\A",  "C:\\A\\B", "C:\\A\\B\\C", "C:\\A-B",
                         "C:\\A.B", "C:\\AB", "C:\\a",    "C:\\\xc3\xa9"};
  // Every pair is asked in both directions, and each path against itself, which must give false:
  // the strict order that sorting needs. Plain byte order would fail, as '-' and 'B' are both
  // below the backslash.
  for (std::size_t i = 0; i < std::size(order); ++i) {
    for (std::size_t j = 0; j < std::size(order); ++j) {
      EXPECT_EQ(walks_before(order[i], order[j]), i < j) << order[i] << " " << order[j];
    }
  }
}

// A last name that holds a backslash ("B\X", of depth 1) comes among its
// siblings by its bytes, as the walk lists them: after the whole subtree of
// "B", whose name begins its own, and after "B-" ('-' is below '\'); below
// a start directory and below the root alike.
TEST(PathOrder, ANameWithABackslashComesAfterItsSiblingsSubtree) {
  for (const std::string start : {"C:\\T", "C:\\"}) {
    // The root already ends in its separator; a second one would make an empty name.
    const std::string at = start.back() == '\\' ? start : start + "\\";
    const struct {
      std::string path;
      // The depth tells a separator from a backslash inside a name: "B\X" at depth 1 is one name,
      // while "B\X\Y" at depth 3 is Y in X in B.
      std::int32_t depth;
    } order[] = {{start, 0},       {at + "A", 1},  {at + "B", 1},    {at + "B\\X\\Y", 3},
                 {at + "B\\Z", 2}, {at + "B-", 1}, {at + "B\\X", 1}, {at + "C", 1}};
    for (std::size_t i = 0; i < std::size(order); ++i) {
      for (std::size_t j = 0; j < std::size(order); ++j) {
        // The start's length marks where the names counted by the depth begin, so its own
        // separators are not counted.
        EXPECT_EQ(walks_before(order[i].path, order[i].depth, order[j].path, order[j].depth, start.size()),
                  i < j)
            << order[i].path << " " << order[j].path;
      }
    }
  }
}

}  // namespace
}  // namespace tallex
