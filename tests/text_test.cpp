// Grouped numbers, decimal totals, date, time and elapsed texts, columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/columns.h"
#include "text/date_time_text.h"
#include "text/decimal_text.h"
#include "text/format.h"
#include "text/grouped.h"

namespace tallex {
namespace {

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
  EXPECT_EQ(grouped_decimal(DecimalText()), "");
  EXPECT_EQ(grouped_decimal(DecimalText("7")), "7");
  const std::string twenty = grouped_decimal(DecimalText("12345678901234567890"));
  EXPECT_EQ(twenty, "12,345,678,901,234,567,890");
  EXPECT_EQ(twenty.size(), 26u);
}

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
    decimal_add(total, c.value);
    EXPECT_EQ(total.digits(), c.sum) << c.total << " + " << c.value;
  }
}

TEST(DateTimeText, PackedWords) {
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

TEST(Columns, CountCharactersNotBytes) {
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\xC3\xA9t\xC3\xA9"), 3u);          // été
  EXPECT_EQ(char_count("\xF0\x9F\x98\x80"), 1u);           // one emoji
  EXPECT_EQ(char_count("\xC3"), 1u);                       // cut sequence
  EXPECT_EQ(char_count("\xC0\xAF"), 2u);                   // overlong form
  EXPECT_EQ(char_count("\xED\xA0\x80"), 3u);               // surrogate
  EXPECT_EQ(pad_right("\xC3\xA9", 3), "\xC3\xA9  ");
  EXPECT_EQ(pad_left("ab", 4), "  ab");
  EXPECT_EQ(pad_right("abcdef", 3), "abcdef");
  EXPECT_EQ(fit("abcdef", 3), "abc");
  EXPECT_EQ(fit("ab", 4), "ab  ");
  // A cut never splits a sequence.
  EXPECT_EQ(fit("a\xC3\xA9\xC3\xA9", 2), "a\xC3\xA9");
}

TEST(Format, ShortAndLongTexts) {
  EXPECT_EQ(format("%4d|%-3s|", 7, "a"), "   7|a  |");
  const std::string long_text(1000, 'x');
  EXPECT_EQ(format("<%s>", long_text.c_str()), "<" + long_text + ">");
  EXPECT_EQ(format("%s", ""), "");
}

TEST(Columns, ControlBytesShowAsQuestionMarks) {
  EXPECT_EQ(printable("a\x1b[2Jb\n\x7f\t"), "a?[2Jb???");
  EXPECT_EQ(printable("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace tallex
