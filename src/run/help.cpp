/*
 * Builds the help, usage and version texts as whole strings and leaves showing them to the caller.
 * Text is gathered in a StringSink: write_lines ends each line, extended_page frames a switch's
 * page, and the usage and the framed pages close with the credit block. The switch parser throws
 * the string it gets inside a FatalError, so asking for a page also ends the run. switch_help_text
 * picks a page by one character and falls back on usage_text where it has no page. The functions
 * share no state here, so they can be called in any order.
 */
#include "run/help.h"

#include <initializer_list>

#include "report/credit.h"
#include "text/text_sink.h"

namespace tallex {

namespace {

using Lines = std::initializer_list<const char*>;

// Each entry becomes one line, so an entry must not bring its own line end, and an empty entry
// prints an empty line. The list only refers to an array that lives until the calling statement
// ends; it may be passed on, as extended_page does with its body, but not stored.
void write_lines(TextSink& out, Lines lines) {
  for (const char* line : lines) {
    out.write(line);
    out.write("\n");
  }
}

// Every extended page: two empty lines, its heading, an empty line, the
// body, an empty line, and the credit block's name line.
std::string extended_page(const char* heading, Lines body) {
  StringSink out;
  write_lines(out, {"", "", heading, ""});
  write_lines(out, body);
  write_lines(out, {""});
  print_credit_block(out, 0, CreditDetail::kNameOnly);
  return out.text();
}

}  // namespace

// The result depends on whether unknown is empty. For "/Q" the text begins with the bell line,
// then "Unknown Switch: /Q", then the empty line and the syntax; for an empty unknown it begins at
// that empty line. The parser also uses this for an argument that begins with a dash, so unknown
// can be a whole argument and not just a switch.
std::string usage_text(std::string_view unknown) {
  StringSink out;
  if (!unknown.empty()) {
    write_lines(out, {"\a"});
    // Written in pieces because write_lines takes C strings, while unknown is a string_view and
    // need not end in a null character.
    out.write("Unknown Switch: ");
    out.write(unknown);
    out.write("\n");
  }
  // The texts are plain literals, tied to the parser by nothing but care. A new switch needs a row
  // here, its letter in the "/?b|c|f..." row, a case in switch_help_text and a row in
  // gnu_help_text; a changed limit, such as the width of 80 to 2048, has to be changed in each
  // text that names it.
  write_lines(out, {
                       "",
                       "Syntax: TALLEX [drive | directory] [/s [/s ...]]",
                       "  drive     drive letter if other than current drive (ie: D:)",
                       "  directory directory to survey (ie: /usr/share, ./t or C:\\usr\\share)",
                       "  /B        Show actual bytes used (disk block size dependent)",
                       "  /Cname    Compare with the earlier survey name (/J): what changed",
                       "  /Fspec    Search for file spec (default '/f*.*'), (/f*.c /f*.h)",
                       "  /H        Survey as a picture: an HTML page (default 'TALLEX-d.html')",
                       "  /J        Survey as data: JSON Lines (default name 'TALLEX-d.jsonl')",
                       "  /MDyyyymmdd[-yyyymmdd]",
                       "            Files Modified on date, or within date range (1980 - 3999)",
                       "  /MThhmm[-hhmm]",
                       "            Files Modified at time, or within time range (0000 - 2359)",
                       "  /Oname    Output to file name (default 'TALLEX-d' d = drive)",
                       "  /R        Start at root directory (default is current directory)",
                       "  /Sf|e|d|s|n Sort by File name, extension, date, size, none",
                       "  /T        Totals only, no subdirectory or file list",
                       "  /TS[#]    Sub-Totals only for each subdirectory, # limits level shown",
                       "  /V        Verbose - show subdirectories with no files that match",
                       "  /W#       Width - Maximum page width in characters (default 80)",
                       "  /Xpattern Leave out directories matching pattern, /X@name: from file",
                       "  /Y        Replace an existing report without asking",
                       "  /?b|c|f|h|j|m|o|r|s|t|v|w|x|y|?  Long help on switch",
                       "",
                   });
  print_credit_block(out, 0, CreditDetail::kNameOnly);
  return out.text();
}

// The labels are upper-case because parse_arguments upper-cases an argument before it is parsed:
// /?b arrives as 'B'. A caller that passed 'b' itself would get the usage with "Unknown Switch:
// /?b". Just one character is looked at, so whatever follows it in the argument has no effect on
// the page.
std::string switch_help_text(char letter) {
  switch (letter) {
    // The parser passes this when the argument ends at the question mark. In "/?/B" the next
    // character is the slash, so that argument goes to the default case instead and is reported as
    // "/?/".
    case '\0':
      return usage_text("");
    case 'B':
      return extended_page("Extended Help for /B - show actual blocks used.",
                           {"     A file system  stores a file  on disk in blocks.  A block has a",
                            "defined size, and each file system can have a different block size.",
                            "If a file system has a block size of 4096 bytes, and you save a file",
                            "of 40 bytes, you have actually used 4096 bytes of disk space. TALLEX",
                            "can report the actual number of bytes used on the disk, counted in",
                            "whole blocks (a sparse file counts at its full size)."});
    // The names in the examples may be lower-case: the argument is upper-cased for parsing, but /C
    // takes its value from the same place in the argument as typed, so /clast.jsonl names
    // last.jsonl and not LAST.JSONL.
    case 'C':
      return extended_page(
          "Extended Help for /C<name> - Compare with an earlier survey.",
          {"     TALLEX  reads the  survey  in  <name>,  written  earlier with /J,",
           "walks the tree again and reports  what changed since: files added,",
           "removed and changed  (in size or time),  directories added and",
           "removed, and the subtrees that grew and shrank most. The survey must",
           "be of the same directory, with the same /F, /X, /MD and /MT. With /J the",
           "changes are data too, with /TS sub-totals, with /T the summary alone.", "",
           "TALLEX /j /olast.jsonl - a survey today", "TALLEX /clast.jsonl - next week: what changed since"});
    // The quotes in the example matter. To a shell, an unquoted /f*.c is a path pattern, and if
    // files match it the parser receives their names instead of the switch; it refuses a file name
    // with a hint to quote the pattern.
    case 'F':
      return extended_page(
          "Extended Help for /F<file-spec> - list only files matching <file-spec>.",
          {"     TALLEX normally lists all files  that are found, however, you can",
           "limit the listing to specific files.  In a pattern, * stands for any",
           "run of characters and ? for one,  and letters match in either case.",
           "You can repeat  the file specification.  For instance to list all the",
           "C sources and headers (quote the patterns for the shell):", "", "TALLEX '/f*.c' '/f*.h'"});
    // The switches listed as applying leave out /J, /T and /TS on purpose of the parser's rule:
    // parse_arguments ends the run when /H is combined with one of them, in whichever order they
    // were typed.
    case 'H':
      return extended_page("Extended Help for /H - Survey as a picture.",
                           {"     TALLEX writes the survey as one HTML page instead of the text",
                            "report: a map of the tree where each file is a rectangle whose area",
                            "is its size (with /B its blocks), coloured by kind or by age, with",
                            "the largest subtrees and files and the summary beside it. A click",
                            "or Enter opens a directory, Backspace or Escape goes back up. With",
                            "/C the map shows what grew and what shrank since the earlier survey.",
                            "The page needs no network and runs only its own script. The default",
                            "name is TALLEX-d.html; /O, /Y, /F, /MD, /MT and /V apply as for the",
                            "text report.", "", "TALLEX /h /omap.html - then open map.html in a browser"});
    case 'J':
      return extended_page("Extended Help for /J - Survey as data.",
                           {"     TALLEX writes the survey as JSON Lines instead of the text report:",
                            "a line describing the survey, one per directory and one per file with",
                            "exact sizes and times,  then the summary.  Names that are not UTF-8",
                            "are given in base64. The default name is TALLEX-d.jsonl; /O, /T and",
                            "/TS apply as for the text report. The format is described in man tallex.", "",
                            "TALLEX /j /ocon | jq .  - will show the survey on the screen"});
    // One page serves both switches, since /?MD and /?MT both arrive as 'M'. Ranges include their
    // ends: within_date_time_range drops the seconds, so with an upper bound of 17:00, held as 17
    // * 64 + 0 = 1088, a file written at 17:00:59 still passes.
    case 'M':
      return extended_page(
          "Extended Help for /MD and /MT - Files modified on a date or at a time.",
          {"  TALLEX /MDyyyymmdd[-yyyymmdd]",
           "     TALLEX will only list files  last modified on the date given, or",
           "within the range of dates given. Years run from 1980 to 3999.", "", "  TALLEX /MThhmm[-hhmm]",
           "     TALLEX will only list files last modified at the minute given, or",
           "within the range of times of day given, on any date (0000 - 2359).", "",
           "TALLEX /MD20260101-20261231 - will list the files modified in 2026",
           "TALLEX /MT0900-1700 - will list the files modified from 9:00 to 17:00"});
    // A slash ends the value of /O, so a path has to be given with backslashes. "/O/tmp/x" leaves
    // the value empty, which the parser answers with an error rather than a report.
    case 'O':
      return extended_page("Extended Help for /O<name> - Output to file name.",
                           {"     TALLEX  normally  prints  the  report  to a  file named TALLEX-d,",
                            "where the  lower case  d stands  for the  drive letter.  You can  tell",
                            "TALLEX to print to another file, or device such as a printer. To print",
                            "the report to the printer on /dev/lp0 (LPT1), or to standard output:", "",
                            "TALLEX /olpt1", "TALLEX /ocon | less"});
    case 'R':
      return extended_page(
          "Extended Help for /R - Start at ROOT directory.",
          {"     TALLEX  will normally start in the current sub-directory, however",
           "by  using this  switch,  you can  tell  TALLEX to  start  in the  root",
           "directory."});
    case 'S':
      return extended_page(
          "Extended Help for /Sf|e|d|s|n - Sort by File name, extension, date, size, none.",
          {"Sort files:    /SD  sort by file date", "               /SE  sort by file extension",
           "               /SF  sort by file name (default)", "               /SN  do not sort",
           "               /SS  sort by file size"});
    // /?T and /?TS both land here, as the S is not looked at. The # counts levels: /TS2 stores 2,
    // while /TS and /TS0 both store kAllLevels.
    case 'T':
      return extended_page(
          "Extended Help for /T[S[#]] - Totals only.",
          {"  TALLEX /T", "     TALLEX will not print a report, but will only display the number",
           "of files, sub-directories, and bytes used, on standard output.", "", "  TALLEX /TS[#]",
           "     TALLEX will only  print a summary of  the files, sub-directories,",
           "and bytes used. If the optional # is used, then the level of reporting",
           "will be limited to # directories", "",
           "TALLEX /TS2 - will give a summary report limiting the report to 2 sub-",
           "directory levels from the current level.", "",
           "     Both count every directory, with a matching file or not, where",
           "the full report counts only those it shows (see /?V). A sub-total",
           "row counts the directories below it; only the start directory's row",
           "counts the start itself, and so gives the summary's number."});
    case 'V':
      return extended_page("Extended Help for /V - Verbose listing.",
                           {"       If a  sub-directory is empty  (no files that match the file",
                            "specification given (/F<spec>), but possibly other sub-directories",
                            "this switch will force TALLEX into printing it.", "",
                            "     Without /V the summary counts only the directories shown; /T,",
                            "/TS, /J and /C always count every directory."});
    // The limits repeat the parser's check, which accepts 80 and 2048 themselves and refuses 79
    // and 2049. A bare /W reads as 0 and is refused too, so it does not bring back the default
    // width.
    case 'W':
      return extended_page(
          "Extended Help for /W - Width of page.",
          {"       TALLEX normally  uses a page  width of 80.  If you are  printing",
           "to a page that is wider, use the Width switch. The minimum width is 80,",
           "while the maximum width is 2048",
           "",
           "TALLEX /w132 - will use a page width of 132 characters"});
    // Backslashes are doubled for the compiler and print as one, so the reader sees build\cache.
    // In a pattern file, # marks a comment only as the first character of its line; after a blank
    // it is part of a pattern.
    case 'X':
      return extended_page("Extended Help for /X<pattern> - Leave out directories.",
                           {"     TALLEX  leaves out  every directory  whose name matches <pattern>,",
                            "with everything below it: it is never read, listed or counted.  The",
                            "pattern takes * and ? as /F does; with a backslash it matches a path",
                            "below the start (build\\cache), with a drive a whole path. Repeat it",
                            "for more. /X@<name> reads patterns from the file <name>, one a line;",
                            "blank lines and lines beginning with # are skipped. The start itself",
                            "is always surveyed. Quote the patterns for the shell:", "",
                            "TALLEX '/Xnode_modules' '/X.*' - leave out node_modules and hidden ones",
                            "TALLEX '/X@C:\\home\\ann\\skip.txt' - leave out the patterns in skip.txt"});
    case 'Y':
      return extended_page("Extended Help for /Y - Replace an existing report without asking.",
                           {"     TALLEX normally asks before it overwrites a report that exists.",
                            "With this switch it replaces the report without asking, as a script",
                            "that runs unattended needs. A report that another run is writing, a",
                            "symbolic link and a directory are still refused.", "",
                            "TALLEX /y /ototals.txt - will replace totals.txt if it exists"});
    // The braces are needed: without them the jump to the default case would pass the
    // initialization of out, which C++ does not allow. This page goes without extended_page
    // because it has no heading and takes the credit block whole.
    case '?': {
      StringSink out;
      write_lines(out, {"TALLEX was written by:", ""});
      print_credit_block(out, 0, CreditDetail::kWhole);
      return out.text();
    }
    default: {
      // The closing null is what ends the string when the array turns into a string_view: for 'Q'
      // usage_text sees the three characters "/?Q". The letter cannot be null itself, as that has
      // its own case above. The array outlives the call, and the returned string holds its own
      // copy.
      const char unknown[] = {'/', '?', letter, '\0'};
      return usage_text(unknown);
    }
  }
}

const char* program_version() { return TALLEX_VERSION; }

std::string version_text() {
  // The std::string in front makes each + join strings; two C strings cannot be added. The
  // neighbouring literals after the version are merged into one by the compiler. For version 1.84
  // the first line reads "tallex 1.84".
  return std::string("tallex ") + TALLEX_VERSION +
         "\n"
         "Free to use, copy and change; it comes with no warranty.\n";
}

// The parser takes an argument that begins with a dash for an unknown switch, so -h, --help and
// --version have to be recognised before parse_arguments sees them. Unlike usage_text, this text
// has no credit block and no empty line at its start.
std::string gnu_help_text() {
  StringSink out;
  // The path example follows the mapping in the parser's dos_name: /home/ann begins with a slash,
  // so "C:" goes in front, and each slash becomes a backslash, which gives C:\home\ann.
  write_lines(out, {
                       "Usage: tallex [DRIVE | DIRECTORY] [/SWITCH ...]",
                       "Survey the directory tree below the current directory (or below",
                       "DIRECTORY) and write a plain-text report: a block per directory, a",
                       "line per file, totals.",
                       "",
                       "  DIRECTORY   the directory to survey, by its Linux path (/usr/share,",
                       "              ./t) or as the report names it (C:\\usr\\share)",
                       "  C:          a drive: survey its current directory, the one you are",
                       "              in (the only drive is C:, whose root C:\\ is /)",
                       "  /B          also count the bytes the files really take on disk",
                       "  /Cname      compare with the earlier survey name: what changed since",
                       "  /Fspec      list only files matching spec (* and ?); repeatable",
                       "  /H          write the survey as an HTML page, a map (TALLEX-C.html)",
                       "  /J          write the survey as data, JSON Lines (TALLEX-C.jsonl)",
                       "  /MDyyyymmdd[-yyyymmdd]  only files last written on those days",
                       "  /MThhmm[-hhmm]          only files last written at those times",
                       "  /Oname      write the report to name (default TALLEX-C); NUL, CON,",
                       "              PRN and LPT1 to LPT3 are devices",
                       "  /R          start at the root directory",
                       "  /Sx         sort by F name, E extension, D date, S size, N none",
                       "  /T          totals only, no report: the totals on standard output",
                       "  /TS[n]      sub-totals per directory, down to n levels",
                       "  /V          also show directories without matching files",
                       "  /Wn         page width, 80 to 2048 (default 80)",
                       "  /Xpattern   leave out directories matching pattern (* and ?, or a",
                       "              path below the start); repeatable; /X@name: from a file",
                       "  /Y          replace an existing report without asking",
                       "  /?          the program's own help; /?B, /?F, /?M ... for one switch",
                       "",
                       "Paths use backslashes and drive C: (/home/ann is C:\\home\\ann). Quote",
                       "anything with *, ?, \\ or a blank for the shell: tallex '/F*.TXT'.",
                       "Everything typed arrives upper-cased but the names of /O and /C.",
                       "",
                       "  -h, --help  show this text",
                       "  --version   show the version",
                       "",
                       "See man tallex for the whole story.",
                   });
  return out.text();
}

}  // namespace tallex
