// The key loader: which first lines become the content key, and where the
// key file is looked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "fixed_file_names.h"
#include "scramble/content_key.h"
#include "temp_workdir.h"

namespace {

using core_test::key_file_name;

using namespace std::string_literals;

// A key slot filled with stale bytes, as a previous load would leave it.
scramble::ContentKey stale_key() {
  scramble::ContentKey key;
  std::memset(key.bytes, 'Z', sizeof key.bytes);
  key.length = 12;
  return key;
}

std::string key_text(const scramble::ContentKey& key) {
  return std::string(reinterpret_cast<const char*>(key.bytes),
                     static_cast<std::size_t>(key.length));
}

// Every byte of the slot after the key is zero: no stale byte survives and
// the key is followed by its zero byte.
::testing::AssertionResult slot_clean_after_key(const scramble::ContentKey& key) {
  for (int i = key.length; i < scramble::kContentKeySlot; ++i)
    if (key.bytes[i] != 0)
      return ::testing::AssertionFailure() << "slot byte " << i << " is not zero";
  return ::testing::AssertionSuccess();
}

TEST(ContentKey, FirstLineOfTheKeyFile) {
  const std::string k19(19, 'k');
  struct Case {
    const char* what;
    std::string file;
    std::string key;  // empty: the empty key
  };
  const Case cases[] = {
      {"line ended by LF", "abcdefgh\nsecond line\n", "abcdefgh"},
      {"CR LF line end", "abcdefgh\r\nrest", "abcdefgh"},
      {"no line end", "abcdefgh", "abcdefgh"},
      {"one byte", "k\n", "k"},
      {"19 bytes and LF", k19 + "\n", k19},
      {"19 bytes and CR LF", k19 + "\r\n", k19},
      {"19 bytes at the end of the file", k19, k19},
      {"only one CR is dropped", "ab\r\r\n", "ab\r"},
      {"CR inside the line", "a\rb\n", "a\rb"},
      {"lone CR at the end of the file stays", "abc\r", "abc\r"},
      {"any byte but zero and LF", "\x01\x7f\x80\xff\t \n", "\x01\x7f\x80\xff\t "},
      {"20 bytes and LF", k19 + "x\n", ""},
      {"20 bytes at the end of the file", k19 + "x", ""},
      {"19 bytes and a lone CR", k19 + "\r", ""},
      {"long line", std::string(5000, 'q') + "\nshort\n", ""},
      {"empty line", "\nabcdefgh\n", ""},
      {"empty CR LF line", "\r\nabcdefgh\n", ""},
      {"empty file", "", ""},
      {"zero byte in the line", "abc\0defgh\n"s, ""},
      {"zero byte as the line", "\0\n"s, ""},
      {"zero byte after the line is not in the key", "abcdefgh\n\0"s, "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir dir;
    write_bytes(key_file_name(), c.file);
    scramble::ContentKey key = stale_key();
    scramble::load_content_key("catalogue.txt", key);
    EXPECT_EQ(key_text(key), c.key);
    EXPECT_TRUE(slot_clean_after_key(key));
  }
}

TEST(ContentKey, MissingOrUnreadableFileGivesTheEmptyKey) {
  TempWorkdir dir;
  scramble::ContentKey key = stale_key();
  scramble::load_content_key("catalogue.txt", key);
  EXPECT_EQ(key.length, 0);
  EXPECT_TRUE(slot_clean_after_key(key));

  // A directory in the key file's place opens but cannot be read.
  std::filesystem::create_directory(key_file_name());
  key = stale_key();
  scramble::load_content_key("catalogue.txt", key);
  EXPECT_EQ(key.length, 0);
  EXPECT_TRUE(slot_clean_after_key(key));
}

// Only the head of the key file is read, so its size does not matter: a key
// file of 2 GiB or more (sparse: nothing of it is on the disk) gives its first
// line like any other.
TEST(ContentKey, KeyFileOf2GiBOrMoreGivesItsFirstLine) {
  TempWorkdir dir;
  for (const std::uintmax_t size : {std::uintmax_t{1} << 31, (std::uintmax_t{1} << 32) + 5}) {
    SCOPED_TRACE(size);
    write_bytes(key_file_name(), "secretkey1\nmore\n");
    std::filesystem::resize_file(key_file_name(), size);
    scramble::ContentKey key = stale_key();
    scramble::load_content_key("catalogue.txt", key);
    EXPECT_EQ(key_text(key), "secretkey1");
  }
}

// The key file sits in the catalogue file's directory: the catalogue path up
// to its last folder separator, or the current directory without one. The
// separator is '/' on POSIX, where a backslash is an ordinary file name byte
// ("sub\\catalogue.txt" is a file of the current directory, so the key is
// looked for there); on Windows a backslash separates folders as '/' does.
TEST(ContentKey, KeyFileBesideTheCatalogue) {
  struct Case {
    const char* what;
    std::string catalogue_path;
    std::string posix_key_path;    // where the key file must be found on POSIX
    std::string windows_key_path;  // and on Windows
  };
  const std::string name = key_file_name();
  const Case cases[] = {
      {"no separator", "catalogue.txt", name, name},
      {"empty path", "", name, name},
      {"slash", "sub/catalogue.txt", "sub/" + name, "sub/" + name},
      {"nested", "sub/deeper/catalogue.txt", "sub/deeper/" + name, "sub/deeper/" + name},
      {"ends with a separator", "sub/", "sub/" + name, "sub/" + name},
      {"backslash", "sub\\catalogue.txt", name, "sub\\" + name},
      {"ends with a backslash", "sub\\", name, "sub\\" + name},
      {"slash after a backslash", "x\\sub/catalogue.txt", "x\\sub/" + name, "x\\sub/" + name},
      {"backslash after a slash", "sub/x\\catalogue.txt", "sub/" + name, "sub/x\\" + name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    const std::string& key_path = c.windows_key_path;
#else
    const std::string& key_path = c.posix_key_path;
#endif
    TempWorkdir dir;
    std::filesystem::create_directories("sub/deeper");
    std::filesystem::create_directories("x\\sub");  // POSIX: one directory "x\\sub"
    std::filesystem::create_directories("sub/x");    // Windows: the directory of "sub/x\\"
    // Decoys in the current directory and where the other platform looks
    // (on POSIX "sub\\" + name is a file of the current directory), so that
    // a wrong directory shows.
    write_bytes(name, "decoy-key\n");
    for (const std::string& other : {c.posix_key_path, c.windows_key_path})
      if (other != key_path) write_bytes(other, "decoy-key\n");
    write_bytes(key_path, "right-key\n");
    scramble::ContentKey key = stale_key();
    scramble::load_content_key(c.catalogue_path, key);
    EXPECT_EQ(key_text(key), "right-key");
  }
}

TEST(ContentKey, CataloguePathNeedsNoTerminator) {
  TempWorkdir dir;
  std::filesystem::create_directory("sub");
  write_bytes("sub/" + key_file_name(), "inner-key\n");
  write_bytes(key_file_name(), "outer-key\n");
  // The bytes after the counted path hold another separator; they must not
  // be taken as part of the path.
  const char bytes[] = "catalogue.txt/sub/";
  scramble::ContentKey key = stale_key();
  scramble::load_content_key(std::string_view(bytes, 13), key);
  EXPECT_EQ(key_text(key), "outer-key");
  scramble::load_content_key(std::string_view(bytes + 14, 4), key);
  EXPECT_EQ(key_text(key), "inner-key");
}

TEST(ContentKey, ReloadReplacesTheKey) {
  TempWorkdir dir;
  write_bytes(key_file_name(), "a-much-longer-key\n");
  scramble::ContentKey key{};
  scramble::load_content_key("c", key);
  EXPECT_EQ(key_text(key), "a-much-longer-key");
  write_bytes(key_file_name(), "short\n");
  scramble::load_content_key("c", key);
  EXPECT_EQ(key_text(key), "short");
  EXPECT_TRUE(slot_clean_after_key(key));
  write_bytes(key_file_name(), "\n");
  scramble::load_content_key("c", key);
  EXPECT_EQ(key.length, 0);
  EXPECT_TRUE(slot_clean_after_key(key));
}

}  // namespace
