// The Win32 platform on real trees, made in a folder beside the test
// binary (on Wine: drive Z:, the Linux root), and its names between UTF-16
// and UTF-8.
#include "platform/win32_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"
#include "test_support.h"

namespace tallex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// --- Names.

TEST(WideText, NamesComeBackExactlyWhateverTheirUnits) {
  // Lone surrogates take the three-byte form of their own value: 0xD800 becomes ED A0 80. Some
  // literals are split in two because a hex escape swallows the hex digits after it, and 'b' is
  // one.
  const struct {
    const char* what;
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {"plain", L"notes.txt", "notes.txt"},
      {"accented", L"caf\u00e9", "caf\xc3\xa9"},
      {"beyond the BMP", L"\xD83D\xDE00.txt", "\xF0\x9F\x98\x80.txt"},
      {"a high surrogate alone",
       L"a\xD800"
       L"b",
       "a\xED\xA0\x80"
       "b"},
      {"a low surrogate alone", L"\xDC00", "\xED\xB0\x80"},
      {"a pair the wrong way round", L"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
      {"a high surrogate at the end", L"x\xDBFF", "x\xED\xAF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both directions are checked, since a name read from a search is later turned back into
    // UTF-16 to reach the same file.
    EXPECT_EQ(utf8_of(c.wide), c.utf8);
    EXPECT_EQ(wide_of(c.utf8), c.wide);
  }
}

TEST(WideText, BytesOfNoSequenceBecomeTheReplacementCharacter) {
  // One U+FFFD stands for each bad byte, not for each bad sequence, so the two-byte cases below
  // give two.
  EXPECT_EQ(wide_of("a\xff"
                    "b"),
            L"a\xFFFD"
            L"b");
  EXPECT_EQ(wide_of("\xC0\xAF"), L"\xFFFD\xFFFD");  // overlong
  EXPECT_EQ(wide_of("\xE2\x82"), L"\xFFFD\xFFFD");  // cut short
}

TEST(WideText, ACharacterCutBetweenTwoWritesWaitsForItsEnd) {
  // The result is how many bytes at the end begin a character that is not yet complete. E2
  // announces three bytes, so E2 82 leaves 2 waiting and E2 82 AC leaves 0. FF can begin no
  // character, so waiting for more would be pointless and it counts 0.
  EXPECT_EQ(unfinished_tail("abc"), 0u);
  EXPECT_EQ(unfinished_tail("a\xE2\x82"), 2u);
  EXPECT_EQ(unfinished_tail("a\xE2\x82\xAC"), 0u);
  EXPECT_EQ(unfinished_tail("a\xF0"), 1u);
  EXPECT_EQ(unfinished_tail("a\xff"), 0u);
}

// A name with an unpaired surrogate, as a search gives it, shows by the
// report's rule for names that are not valid text and comes back exactly
// from a survey: a comparison with it finds nothing changed. (Wine's
// drives keep names in UTF-8, so no such file can be made on them.)
TEST(WideText, AnUnpairedSurrogateShowsAsNoTextAndComesBackFromASurvey) {
  FakePlatform fake;
  const std::string name = utf8_of(L"odd\xD800.txt");
  fake.add_dir("C:\\DATA");
  fake.add_file("C:\\DATA\\" + name, 5);
  fake.set_current("C:\\");
  ASSERT_EQ(testing::run(fake, {"/DATA", "/J", "/OOLD.JSONL", "/Y"}), 0) << fake.console;
  // The name is not valid UTF-8 and JSON text could not carry it exactly, so the survey holds it
  // in base64; the comparison run below depends on that.
  EXPECT_THAT(fake.file_content("C:\\OLD.JSONL"), HasSubstr("\"name_base64\""));
  ASSERT_EQ(testing::run(fake, {"/DATA", "/COLD.JSONL", "/OCHANGES.TXT", "/Y"}), 0) << fake.console;
  EXPECT_THAT(fake.file_content("C:\\CHANGES.TXT"), HasSubstr("No changes"));
  // The name column is eight wide: three letters, two raw bytes and one '?' make six, and two
  // spaces fill it before the extension.
  ASSERT_EQ(testing::run(fake, {"/DATA", "/OREPORT.TXT", "/Y"}), 0) << fake.console;
  // Its bytes as they are, but the one that reads as a C1 control.
  EXPECT_THAT(fake.file_content("C:\\REPORT.TXT"), HasSubstr("     odd\xED\xA0?  .txt             5"));
}

// --- Real trees.

std::string read_file(const std::wstring& path) {
  // A file that cannot be opened gives an empty string, just like an empty file. Sharing allows
  // other readers but no writer, so a handle still open for writing makes this fail.
  HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string text;
  if (handle == INVALID_HANDLE_VALUE) return text;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  ::CloseHandle(handle);
  return text;
}

std::wstring folder_of_binary() {
  // 32768 units hold the longest path Windows gives. The call returns the length without the
  // terminator, so resize trims the buffer to the path itself; cutting at the last backslash then
  // leaves the folder with no trailing one.
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.rfind(L'\\'));
}

// A tree of its own beside the test binary, removed afterwards.
class Tree {
 public:
  // The process id keeps test binaries running side by side apart. Ids are reused, so whatever an
  // earlier process left under the same name is cleared first.
  Tree() : root_(folder_of_binary() + L"\\win32-tree-" + std::to_wstring(::GetCurrentProcessId())) {
    remove_all(long_form(root_));
    ::CreateDirectoryW(long_form(root_).c_str(), nullptr);
  }
  ~Tree() { remove_all(long_form(root_)); }
  // A copy's destructor would delete the folder while the other object still used it.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const std::wstring& root() const { return root_; }
  std::string root_utf8() const { return utf8_of(root_); }
  // The prefix lifts the 260-character limit and also turns off path normalisation, so the path
  // must be absolute and written with backslashes.
  static std::wstring long_form(const std::wstring& path) { return L"\\\\?\\" + path; }

  // Makes one level, so parents have to be created first. A failed ASSERT returns from this helper
  // but not from the test that called it; the same holds for file().
  void dir(const std::wstring& relative) const {
    ASSERT_TRUE(::CreateDirectoryW(long_form(root_ + L"\\" + relative).c_str(), nullptr)) << ::GetLastError();
  }
  void file(const std::wstring& relative, std::size_t size, DWORD attributes = 0) const {
    const std::wstring path = long_form(root_ + L"\\" + relative);
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
    const std::string bytes(size, 'x');
    DWORD wrote = 0;
    ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    ::CloseHandle(handle);
    // SetFileAttributesW replaces the whole set rather than adding to it; 0 leaves the file as the
    // system created it.
    if (attributes != 0) {
      ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes));
    }
  }
  std::string read(const std::wstring& relative) const {
    return read_file(long_form(root_ + L"\\" + relative));
  }

 private:
  // Empties the folder depth first and then removes it. A path that does not exist makes both the
  // search and the removal fail quietly, which the constructor relies on. The search is closed
  // before the folder is removed, because an open search handle keeps it in use.
  static void remove_all(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // The attributes are reset before deletion because Windows refuses to delete a read-only
        // file.
        const std::wstring child = path + L"\\" + name;
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Tested before the directory bit, since a junction carries both: recursing into it would
        // delete the contents of its target. The link itself goes as a directory or, failing that,
        // as a file.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          if (!::RemoveDirectoryW(child.c_str())) ::DeleteFileW(child.c_str());
        } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          remove_all(child);
        } else {
          ::DeleteFileW(child.c_str());
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
  }

  std::wstring root_;
};

// Searches the platform's current directory, so change_dir has to come first. The map loses the
// order of the search, and a status other than kFound ends the loop, so an error looks like the
// end of the entries.
std::map<std::string, SearchEntry> search_here(Platform& platform, std::uint32_t mask = kSearchAll) {
  const std::string everything[] = {"*"};
  std::map<std::string, SearchEntry> found;
  SearchEntry entry;
  for (SearchStatus status = platform.search_first({.patterns = everything, .mask = mask}, entry);
       status == SearchStatus::kFound; status = platform.search_next(entry)) {
    found[entry.name] = entry;
  }
  return found;
}

class Win32PlatformTest : public ::testing::Test {
 protected:
  /// A whole run in this process; its report, which goes beside the tree.
  std::string report_of(std::vector<std::string> arguments, int status = 0) {
    // Repeated calls in one test write to the same path, so /Y is passed to settle the overwrite
    // question beforehand.
    arguments.push_back("/O" + utf8_of(report_));
    arguments.push_back("/Y");
    // The run's console text goes nowhere, not among the tests' own.
    HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    HANDLE nowhere =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetStdHandle(STD_ERROR_HANDLE, nowhere);
    {
      // Created after the handle is switched and destroyed before it is switched back, so the
      // run's platform never outlives the NUL handle it writes to. It also leaves the fixture's
      // platform and its current directory alone.
      Win32Platform run_platform;
      // EXPECT rather than ASSERT: this function returns a value, and the handle must be restored
      // whatever the status.
      EXPECT_EQ(run_tallex(run_platform, arguments), status);
    }
    ::SetStdHandle(STD_ERROR_HANDLE, console);
    ::CloseHandle(nowhere);
    return read_file(report_);
  }
  // These files lie beside the tree, not in it, so the Tree destructor does not reach them.
  // Deleting one that was not made does no harm.
  void TearDown() override {
    ::DeleteFileW(report_.c_str());
    ::DeleteFileW(earlier_.c_str());
  }

  const std::wstring report_ =
      folder_of_binary() + L"\\win32-report-" + std::to_wstring(::GetCurrentProcessId());
  // Built from report_, so it must stay declared after it. In the same way platform, declared
  // after tree, is destroyed before the tree's folder is removed.
  const std::wstring earlier_ = report_ + L".jsonl";
  Tree tree;
  Win32Platform platform;
};

TEST_F(Win32PlatformTest, TheSearchGivesTheSystemsAttributesAndDetails) {
  tree.dir(L"sub");
  tree.file(L"plain.txt", 10);
  tree.file(L"locked.txt", 20, FILE_ATTRIBUTE_READONLY);
  tree.file(L"hidden.txt", 30, FILE_ATTRIBUTE_HIDDEN);
  tree.file(L"system.sys", 40, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_EQ(platform.change_dir(tree.root_utf8()), DirStatus::kOk);
  const auto found = search_here(platform);
  ASSERT_TRUE(found.count("plain.txt"));
  EXPECT_EQ(found.at("plain.txt").attributes, kAttrArchive);
  EXPECT_EQ(found.at("plain.txt").size, 10u);
  EXPECT_NE(found.at("plain.txt").write_date, 0);
  EXPECT_NE(found.at("plain.txt").modified, 0);
  // The file was given FILE_ATTRIBUTE_READONLY alone, and the archive bit is still expected beside
  // it; the hidden and system files below follow the same rule.
  EXPECT_EQ(found.at("locked.txt").attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(found.at("hidden.txt").attributes, kAttrArchive | kAttrHidden);
  EXPECT_EQ(found.at("system.sys").attributes, kAttrArchive | kAttrHidden | kAttrSystem);
  // Masked, because the system may set further bits on a directory.
  EXPECT_EQ(found.at("sub").attributes & kAttrDirectory, kAttrDirectory);
  // Without the hidden and system bits in the mask, those entries stay out.
  const auto files = search_here(platform, kSearchAll & ~(kAttrHidden | kAttrSystem));
  EXPECT_FALSE(files.count("hidden.txt"));
  EXPECT_FALSE(files.count("system.sys"));
  // Read-only is not among the bits taken out of the mask, so this file still shows.
  EXPECT_TRUE(files.count("locked.txt"));

  const std::string report = report_of({tree.root_utf8()});
  EXPECT_THAT(report, HasSubstr("locked  .txt            20"));
  EXPECT_THAT(report, HasSubstr("READ"));
  EXPECT_THAT(report, HasSubstr("HIDDEN"));
  EXPECT_THAT(report, HasSubstr("SYSTEM"));
}

TEST_F(Win32PlatformTest, ANameBeyondTheBasicPlaneIsWrittenAsUtf8) {
  // The pair stands for U+1F600: 0x10000 + 0x3D * 0x400 + 0x200, which is F0 9F 98 80 in UTF-8.
  tree.file(L"\xD83D\xDE00.txt", 7);
  ASSERT_EQ(platform.change_dir(tree.root_utf8()), DirStatus::kOk);
  const auto found = search_here(platform);
  ASSERT_TRUE(found.count("\xF0\x9F\x98\x80.txt"));
  EXPECT_EQ(found.at("\xF0\x9F\x98\x80.txt").size, 7u);
  EXPECT_THAT(report_of({tree.root_utf8()}), HasSubstr("\xF0\x9F\x98\x80"));
  // And back from a survey: nothing changed since.
  report_of({tree.root_utf8(), "/J"});
  // The next report goes to the same path, so the survey is moved aside first. MoveFileW does not
  // replace an existing file, hence the check.
  ASSERT_TRUE(::MoveFileW(report_.c_str(), earlier_.c_str()));
  EXPECT_THAT(report_of({tree.root_utf8(), "/C" + utf8_of(earlier_)}), HasSubstr("No changes"));
}

// A reparse point (a junction on Windows; on Wine, which cannot make one,
// a Linux symbolic link to a directory, which it shows as one) is a system
// entry, never entered.
TEST_F(Win32PlatformTest, AReparsePointIsShownAndNeverFollowed) {
  tree.dir(L"target");
  tree.file(L"target\\inside.txt", 3);
  tree.dir(L"link");
  // Opening a directory needs the backup flag, and the reparse flag opens the entry itself rather
  // than what it points to.
  HANDLE handle =
      ::CreateFileW(Tree::long_form(tree.root() + L"\\link").c_str(), GENERIC_WRITE, 0, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // A mount point's reparse data: tag, lengths, then the target as the
  // system names it and an empty name to show.
  const std::wstring target = L"\\??\\" + tree.root() + L"\\target";
  // Sixteen bytes of header, then the target and the empty name, each with a two-byte terminator.
  // A target of 20 characters makes 16 + 44 = 60 bytes. The vector starts zeroed, so copying the
  // target alone leaves both terminators in place.
  std::vector<unsigned char> buffer(16 + (target.size() + 2) * 2);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  // In order: data length after the first 8 bytes, a reserved word, then offset and length of the
  // target and of the name to show. Lengths leave out the terminator but offsets step over it: for
  // 20 characters they are 52, 0, 0, 40, 42, 0.
  const WORD lengths[6] = {
      static_cast<WORD>(buffer.size() - 8),     0, 0, static_cast<WORD>(target.size() * 2),
      static_cast<WORD>(target.size() * 2 + 2), 0};
  std::memcpy(buffer.data(), &tag, sizeof tag);
  std::memcpy(buffer.data() + 4, lengths, sizeof lengths);
  std::memcpy(buffer.data() + 16, target.data(), target.size() * 2);
  DWORD got = 0;
  const bool made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &got, nullptr) != 0;
  ::CloseHandle(handle);
  std::string root = tree.root_utf8();
  if (!made) {
    // Under Wine, CI lays the same tree beside the binary, with a Linux link.
    root = utf8_of(folder_of_binary()) + "\\wine-reparse";
    // The fallback tree counts just when its link really shows as a reparse point; otherwise the
    // checks below would test an ordinary folder, so the test is skipped.
    const DWORD attributes = ::GetFileAttributesW(wide_of(root + "\\link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
      GTEST_SKIP() << "no junction can be made here, and no link was laid beside the binary";
  }
  ASSERT_EQ(platform.change_dir(root), DirStatus::kOk);
  const auto found = search_here(platform);
  ASSERT_TRUE(found.count("link"));
  // The directory bit must be gone, as that is what would lead a walk into the link; the system
  // bit marks it instead.
  EXPECT_EQ(found.at("link").attributes & (kAttrDirectory | kAttrSystem), kAttrSystem);
  const std::string report = report_of({root});
  EXPECT_THAT(report, HasSubstr("     link   "));
  // First and last occurrence agree when the name appears once, but also when it is absent. The
  // totals below settle that: inside.txt and the link are the 2 files, the start and target the 2
  // directories.
  EXPECT_EQ(report.find("inside  .txt"), report.rfind("inside  .txt"));
  EXPECT_THAT(report, Not(HasSubstr("\\link\n")));
  EXPECT_THAT(report, HasSubstr("2 Files in 2 Directories"));
}

TEST_F(Win32PlatformTest, PathsLongerThan260CharactersWork) {
  std::wstring deep;
  for (int level = 0; level < 6; ++level) {
    // Six names of 50 letters and five separators make 305 characters before the root is added.
    // Each level is created in turn, as its parent must exist.
    deep += (level == 0 ? L"" : L"\\") + std::wstring(50, static_cast<wchar_t>(L'a' + level));
    tree.dir(deep);
  }
  tree.file(deep + L"\\far.txt", 12);
  const std::string full = tree.root_utf8() + "\\" + utf8_of(deep);
  // Guards the premise: with a shorter path the test would pass without passing the limit.
  ASSERT_GT(full.size(), 300u);
  ASSERT_EQ(platform.change_dir(full), DirStatus::kOk);
  EXPECT_EQ(platform.current_dir(), full);
  EXPECT_TRUE(search_here(platform).count("far.txt"));
  const std::string report = report_of({tree.root_utf8()});
  EXPECT_THAT(report, HasSubstr("far     .txt            12"));
  EXPECT_THAT(report, HasSubstr("Sub-directory depth:    6 deep"));
}

// A second drive: on Windows one of the test's own over a folder of the
// tree; under Wine, whose drives are the links of its prefix's dosdevices,
// the one CI adds there (TALLEX_SECOND_DRIVE), holding there.txt.
TEST_F(Win32PlatformTest, EachDriveKeepsItsCurrentDirectory) {
  char letter = 'Y';
  // A destructor does the removal because failed ASSERTs and the skip return early, and the drive
  // would outlast the test. An empty target means nothing was defined; the exact match keeps other
  // definitions of Y: in place.
  struct Undefine {
    std::wstring target;
    ~Undefine() {
      if (!target.empty())
        ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, L"Y:", target.c_str());
    }
  } undefine;
  if (const char* given = std::getenv("TALLEX_SECOND_DRIVE"); given != nullptr && *given != '\0') {
    letter = given[0];
  } else {
    tree.dir(L"second");
    tree.file(L"second\\there.txt", 5);
    const std::wstring target = tree.root() + L"\\second";
    ASSERT_TRUE(::DefineDosDeviceW(0, L"Y:", target.c_str())) << ::GetLastError();
    // Set as soon as the definition has succeeded and before the skip below, so the drive is
    // removed on that path too.
    undefine.target = target;
    if (::GetFileAttributesW(L"Y:\\there.txt") == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP()
          << "a drive defined here is not one the files are reached by (Wine: set TALLEX_SECOND_DRIVE)";
  }
  // Drives are numbered from A = 1, so Y is 25.
  const int drive = letter - 'A' + 1;
  const std::string root = std::string(1, letter) + ":\\";
  Win32Platform fresh;
  const int here = fresh.current_drive();
  ASSERT_NE(here, drive);
  ASSERT_EQ(fresh.change_dir(tree.root_utf8()), DirStatus::kOk);
  fresh.set_drive(drive);
  ASSERT_EQ(fresh.current_drive(), drive);
  // Nothing has been entered on this drive yet, so it stands at its root; the directory entered on
  // the first drive must come back when that drive is selected again.
  EXPECT_EQ(fresh.current_dir(), root);
  EXPECT_TRUE(search_here(fresh).count("there.txt"));
  fresh.set_drive(here);
  EXPECT_EQ(fresh.current_dir(), tree.root_utf8());
  // A drive that is not there changes nothing.
  fresh.set_drive(17);
  EXPECT_EQ(fresh.current_drive(), here);
  EXPECT_TRUE(fresh.allocation_info().has_value());

  // `tallex Y:` surveys that drive; the report still goes where it was told.
  const std::string report = report_of({std::string(1, letter) + ":"});
  EXPECT_THAT(report, HasSubstr("* " + root));
  EXPECT_THAT(report, HasSubstr("there   .txt"));
}

TEST_F(Win32PlatformTest, TheKeyComesFromAPipeAndItsEndIsNo) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  // One byte is written and the write end closed before the first read. Were it left open, the
  // second read would wait for more instead of meeting the end.
  DWORD wrote = 0;
  ::WriteFile(write_end, "y", 1, &wrote, nullptr);
  ::CloseHandle(write_end);
  HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, read_end);
  // The fixture's platform was built before the handle was switched, so it has to look up standard
  // input when a key is read, not at construction.
  const int first = platform.read_key();
  const int second = platform.read_key();
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  ::CloseHandle(read_end);
  EXPECT_EQ(first, 'y');
  EXPECT_EQ(second, 'N');
}

// The program itself, started as Windows starts it: its words come from
// the command line as UTF-16, its key from a pipe, its report to a file.
struct Started {
  // The exit code, or 0xFFFFFFFF when the process could not be started. If it is still running
  // after the minute's wait, Windows reports 259 (STILL_ACTIVE).
  DWORD status = 0;
  // Standard output and standard error together, since both go to the same file.
  std::string err;
};

// Runs the built program in folder with input as its keys and waits for it. Relative names in the
// arguments, such as REPORT.TXT, therefore land in that folder.
Started start_binary(const std::wstring& folder, const std::wstring& arguments, const std::string& input) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  // Kept from being inherited: a child holding its own copy of the write end would never see the
  // pipe end, and would wait for a key for ever.
  HANDLE write_end = nullptr;
  ::CreatePipe(&read_end, &write_end, &inherit, 0);
  ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  const std::wstring err_path = folder + L"\\binary-err.txt";
  // A file rather than a pipe, so the child cannot block on output that nobody reads while this
  // function waits for it.
  HANDLE err =
      ::CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read_end;
  startup.hStdOutput = err;
  startup.hStdError = err;
  std::wstring binary = wide_of(TALLEX_BINARY);
  std::replace(binary.begin(), binary.end(), L'/', L'\\');
  if (binary.front() == L'\\') binary = L"Z:" + binary;  // a Linux path, under Wine
  // The path is quoted because it may hold spaces. The line must be a writable buffer, as
  // CreateProcessW may modify it.
  std::wstring line = L"\"" + binary + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  Started started;
  if (::CreateProcessW(binary.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                       &startup, &process)) {
    DWORD wrote = 0;
    ::WriteFile(write_end, input.data(), static_cast<DWORD>(input.size()), &wrote, nullptr);
    ::CloseHandle(write_end);
    // Marks the handle as closed, so the check after the branches closes it just when the process
    // failed to start.
    write_end = nullptr;
    ::WaitForSingleObject(process.hProcess, 60000);
    ::GetExitCodeProcess(process.hProcess, &started.status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  } else {
    started.status = 0xFFFFFFFF;
  }
  if (write_end != nullptr) ::CloseHandle(write_end);
  ::CloseHandle(read_end);
  ::CloseHandle(err);
  // Comes after err is closed: read_file does not share with writers and would return an empty
  // string while that handle was open.
  started.err = read_file(err_path);
  ::DeleteFileW(err_path.c_str());
  return started;
}

TEST_F(Win32PlatformTest, TheProgramTakesUtf16WordsAndAsksThroughAPipe) {
  tree.dir(L"donn\u00e9es \xD83D\xDE00");
  tree.file(L"donn\u00e9es \xD83D\xDE00\\a.txt", 4);
  tree.file(L"REPORT.TXT", 3);
  const std::wstring words = L"\"donn\u00e9es \xD83D\xDE00\" /OREPORT.TXT";
  // No answer at all: the old report stays, and the run ends without error.
  Started declined = start_binary(tree.root(), words, "");
  EXPECT_EQ(declined.status, 0u) << declined.err;
  EXPECT_THAT(declined.err, HasSubstr("exists"));
  EXPECT_EQ(tree.read(L"REPORT.TXT"), "xxx");
  // Any other key rings and asks again; Y replaces it.
  Started replaced = start_binary(tree.root(), words, "qy");
  EXPECT_EQ(replaced.status, 0u) << replaced.err;
  const std::string report = tree.read(L"REPORT.TXT");
  // Split after \xA9 because the 'e' that follows would be read as another hex digit.
  EXPECT_THAT(report, HasSubstr("\\donn\xC3\xA9"
                                "es \xF0\x9F\x98\x80"));
  EXPECT_THAT(report, HasSubstr("a       .txt             4"));
  EXPECT_THAT(replaced.err, HasSubstr("lines printed to REPORT.TXT"));
  // Bad input: the same message as on Linux, status 1.
  Started wrong = start_binary(tree.root(), L"/W10", "");
  EXPECT_EQ(wrong.status, 1u);
  EXPECT_THAT(wrong.err, HasSubstr("\nPage width must be between 80 and 2048 characters wide\n"));
}

TEST_F(Win32PlatformTest, AReportBeingWrittenKeepsOtherRunsOut) {
  const std::string name = tree.root_utf8() + "\\REPORT.TXT";
  EXPECT_FALSE(platform.report_exists(name));
  auto report = platform.open_report(name);
  ASSERT_NE(report, nullptr) << platform.last_error();
  EXPECT_TRUE(platform.report_exists(name));
  // A second platform in this process can play the other run, since Windows checks sharing for
  // each open handle, not for each process.
  Win32Platform other;
  EXPECT_EQ(other.open_report(name), nullptr);
  EXPECT_EQ(other.last_error(), "another run is writing or reading it");
  EXPECT_EQ(other.open_input(name), nullptr);
  EXPECT_EQ(other.last_error(), "another run is writing or reading it");
  report->write("text\n");
  EXPECT_TRUE(report->close());
  EXPECT_EQ(tree.read(L"REPORT.TXT"), "text\n");
  // While it is read as an earlier survey, nobody writes it.
  auto input = platform.open_input(name);
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->identity().known());
  // The identity taken from the open handle and the one looked up by path must agree, so that one
  // file is recognised either way.
  EXPECT_EQ(input->identity(), platform.file_identity(name));
  EXPECT_EQ(other.open_report(name), nullptr);
  // The refused open must not have emptied the file on its way to failing.
  EXPECT_EQ(tree.read(L"REPORT.TXT"), "text\n");
}

TEST_F(Win32PlatformTest, DevicesAreTheSystemsOwn) {
  for (const char* name : {"NUL", "nul:", "CON"}) {
    SCOPED_TRACE(name);
    // A device opens like a file, but it is no earlier report, so there is nothing to ask about
    // overwriting. Lower case and a trailing colon must make no difference.
    EXPECT_FALSE(platform.report_exists(name));
  }
  auto null = platform.open_report("NUL");
  ASSERT_NE(null, nullptr) << platform.last_error();
  EXPECT_TRUE(null->write("gone\n"));
  EXPECT_TRUE(null->close());
}

TEST_F(Win32PlatformTest, WhatCannotBeEnteredSaysWhyInTheSystemsWords) {
  EXPECT_EQ(platform.change_dir(tree.root_utf8() + "\\missing"), DirStatus::kUnreadable);
  EXPECT_FALSE(platform.last_error().empty());
  // System messages usually end in a full stop, which has to be trimmed.
  EXPECT_NE(platform.last_error().back(), '.');
  tree.file(L"plain.txt", 1);
  EXPECT_EQ(platform.change_dir(tree.root_utf8() + "\\plain.txt"), DirStatus::kUnreadable);
  // The forward slash is deliberate: the lookup has to accept it as well as the backslash.
  EXPECT_EQ(platform.look_up_native(tree.root_utf8() + "/plain.txt").kind, NativePath::Kind::kFile);
  EXPECT_EQ(platform.look_up_native(tree.root_utf8()).kind, NativePath::Kind::kDirectory);
  EXPECT_EQ(platform.look_up_native(tree.root_utf8() + "\\missing").kind, NativePath::Kind::kNothing);
}

TEST_F(Win32PlatformTest, TheReportIsTheSameWhateverTheThreads) {
  for (int d = 0; d < 20; ++d) {
    tree.dir(L"d" + std::to_wstring(d));
    for (std::size_t f = 0; f < 30; ++f)
      tree.file(L"d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f) + L".txt", f);
  }
  ::SetEnvironmentVariableW(L"TALLEX_THREADS", L"1");
  // report_of builds its own platform on each call, so the setting made here applies to the run
  // that follows. The empty value further down removes the variable again.
  _putenv("TALLEX_THREADS=1");
  const std::string one = report_of({tree.root_utf8(), "/SN"});
  _putenv("TALLEX_THREADS=8");
  const std::string eight = report_of({tree.root_utf8(), "/SN"});
  _putenv("TALLEX_THREADS=");
  // Compares from this heading on, leaving out what stands above it. If the heading is missing,
  // substr throws and the test fails.
  const auto body = [](const std::string& report) { return report.substr(report.find("Start Directory")); };
  EXPECT_EQ(body(one), body(eight));
  // 20 folders of 30 files. The start folder holds no files of its own and is not among the 20
  // directories.
  EXPECT_THAT(one, HasSubstr("600 Files in 20 Directories"));
}

TEST_F(Win32PlatformTest, BackgroundWorkIsDoneOnceWhoeverComesFirst) {
  _putenv("TALLEX_THREADS=4");
  // The thread count is taken at construction: the variable is cleared right afterwards and
  // threads() still gives 4.
  Win32Platform threaded;
  _putenv("TALLEX_THREADS=");
  ASSERT_EQ(threaded.threads(), 4u);
  int done = 0;
  auto work = threaded.start_background([&done] { ++done; });
  // Whether a worker thread or this call gets to the work first, it must have run exactly once
  // when finish returns, which is why done can be read next.
  work->finish();
  EXPECT_EQ(done, 1);
  auto failing = threaded.start_background([] { throw std::runtime_error("failed"); });
  // An exception thrown in the work is kept and thrown again here, to the one who waits for it.
  EXPECT_THROW(failing->finish(), std::runtime_error);
  {
    // Dropped without finish, so the work may have run or may have been withdrawn first: done is
    // then 2 or still 1, and both are accepted.
    auto withdrawn = threaded.start_background([&done] { ++done; });
  }
  EXPECT_LE(done, 2);
}

}  // namespace
}  // namespace tallex
