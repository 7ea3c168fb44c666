/*
 * Answers the benchmark's searches with SQLite, so that their results and times can be set beside
 * Core's. The constructor loads the merged records into an in-memory table, builds a trigram index
 * over it and prepares three queries, timing the table and the index separately. scan() and fts()
 * choose one of those queries and pass it to Impl::run(), which binds the pattern and filter and
 * collects record numbers in result order. The prepared statements are shared between calls, so
 * searches on one object must not overlap. Built without SQLite, the same class does nothing and
 * returns empty results.
 */
#include "sqlite_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(CORE_BENCH_HAVE_SQLITE)
#include <sqlite3.h>
#endif

namespace bench {

#if defined(CORE_BENCH_HAVE_SQLITE)

namespace {

// Rank of a record for a pattern of two bytes or more; NULL when it does not
// match. ?1 pattern, ?2 its length in bytes. On BLOBs, length(), substr() and
// instr() count bytes and = compares bytes.
constexpr const char* kRank =
    "CASE"
    " WHEN f2 = ?1 THEN 0"
    " WHEN f3 = ?1 THEN 1"
    " WHEN length(f3) > ?2 AND substr(f3, 1, ?2) = ?1 THEN 2"
    " WHEN length(f2) > ?2 AND substr(f2, 1, ?2) = ?1 THEN 3"
    " WHEN instr(f7, ?1) OR instr(f6, ?1) OR instr(f3, ?1) OR instr(f2, ?1) THEN 4"
    " END";

// ?3 filter: an empty one keeps every record.
constexpr const char* kFilter = "(length(?3) = 0 OR f10 = ?3)";

// OK is the success of ordinary calls, ROW and DONE those of a step. Anything else ends the
// program, so callers go on without handling errors.
void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "bench: sqlite %s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): the two bytes C3 A9 make one
// character.
std::size_t characters(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

struct SqlitePeer::Impl {
  sqlite3* db = nullptr;
  sqlite3_stmt* ranked = nullptr;
  sqlite3_stmt* first_byte = nullptr;
  sqlite3_stmt* ranked_fts = nullptr;

  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, sql.c_str());
    return st;
  }

  void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

  // SQLITE_STATIC means SQLite keeps the pointers without copying, so pattern, filter and match
  // must stay alive while the statement is stepped. All stepping ends before the return, and the
  // next call binds anew. Only the FTS query has a fourth parameter; for the others match is null.
  std::vector<int32_t> run(sqlite3_stmt* st, std::string_view pattern, std::string_view filter,
                           const std::string* match) {
    sqlite3_bind_blob(st, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, static_cast<int>(pattern.size()));
    // A zero-length BLOB needs a non-null pointer, or it binds as NULL.
    sqlite3_bind_blob(st, 3, filter.empty() ? "" : filter.data(), static_cast<int>(filter.size()),
                      SQLITE_STATIC);
    if (match != nullptr) sqlite3_bind_text(st, 4, match->c_str(), -1, SQLITE_STATIC);
    std::vector<int32_t> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(sqlite3_column_int(st, 0));
    // The loop ends on DONE or on an error; only the error stops the program here.
    check(rc, db, "query");
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(st);
    return out;
  }
};

SqlitePeer::SqlitePeer(const Layout& layout) : impl_(std::make_unique<Impl>()) {
  const auto start = std::chrono::steady_clock::now();
  Impl& m = *impl_;
  check(sqlite3_open(":memory:", &m.db), m.db, "open");
  m.exec("PRAGMA journal_mode = OFF");
  m.exec("PRAGMA synchronous = OFF");
  m.exec("CREATE TABLE songs (id INTEGER PRIMARY KEY, f2 BLOB, f3 BLOB, f6 BLOB, f7 BLOB, f10 BLOB)");
  // One transaction around all inserts spares a commit per row.
  m.exec("BEGIN");
  sqlite3_stmt* insert = m.prepare("INSERT INTO songs VALUES (?, ?, ?, ?, ?, ?)");
  const int columns[] = {2, 3, 6, 7, 10};
  for (std::size_t r = 0; r < layout.merged.size(); ++r) {
    const std::string& line = layout.corpus->lines[layout.merged[r]];
    // The id is the record's position in the merged order, so ordering by id gives that order and
    // the searches return those positions.
    sqlite3_bind_int(insert, 1, static_cast<int>(r));
    for (int i = 0; i < 5; ++i) {
      const std::string_view f = field_of(line, columns[i]);
      // Parameter 1 is the id, so column i goes to i + 2: i = 2 is field 6, bound as parameter 4.
      sqlite3_bind_blob(insert, i + 2, f.empty() ? "" : f.data(), static_cast<int>(f.size()),
                        SQLITE_STATIC);
    }
    check(sqlite3_step(insert), m.db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  m.exec("COMMIT");
  build_seconds_ = seconds_since(start);

  const auto fts_start = std::chrono::steady_clock::now();
  m.exec("CREATE VIRTUAL TABLE songs_fts USING fts5(f2, f3, f6, f7, content = 'songs', "
         "content_rowid = 'id', tokenize = 'trigram case_sensitive 1')");
  // The index keeps no text of its own but refers to songs, and starts out empty; this command
  // fills it from the table's rows.
  m.exec("INSERT INTO songs_fts(songs_fts) VALUES ('rebuild')");
  fts_build_seconds_ = seconds_since(fts_start);

  const std::string rank = kRank;
  const std::string filter = kFilter;
  // The inner query ranks each record that passes the filter; the outer one drops those without a
  // rank and orders equal ranks by id.
  m.ranked = m.prepare("SELECT id FROM (SELECT id, " + rank + " AS rnk FROM songs WHERE " +
                       filter + ") WHERE rnk IS NOT NULL ORDER BY rnk, id");
  // A one-byte pattern matches only at the start of f2, and its results have no ranks.
  m.first_byte = m.prepare("SELECT id FROM songs WHERE substr(f2, 1, 1) = ?1 AND " + filter +
                           " ORDER BY id");
  // The index only narrows the candidates; the same rank expression as in the scan then decides
  // what matches and in which order.
  m.ranked_fts = m.prepare(
      "SELECT id FROM (SELECT id, " + rank + " AS rnk FROM songs WHERE id IN "
      "(SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?4) AND " + filter +
      ") WHERE rnk IS NOT NULL ORDER BY rnk, id");
}

// The statements go first, because sqlite3_close() refuses to close a connection that still has
// unfinalized ones.
SqlitePeer::~SqlitePeer() {
  sqlite3_finalize(impl_->ranked);
  sqlite3_finalize(impl_->first_byte);
  sqlite3_finalize(impl_->ranked_fts);
  sqlite3_close(impl_->db);
}

std::vector<int32_t> SqlitePeer::scan(std::string_view pattern, std::string_view filter) {
  // The choice goes by bytes, not characters: a single two-byte letter takes the ranked query.
  return impl_->run(pattern.size() == 1 ? impl_->first_byte : impl_->ranked, pattern, filter,
                    nullptr);
}

std::vector<int32_t> SqlitePeer::fts(std::string_view pattern, std::string_view filter) {
  // A trigram index cannot look up fewer than three characters, so shorter patterns are scanned.
  if (characters(pattern) < 3) return scan(pattern, filter);
  // One FTS5 phrase: the pattern in double quotes, its quotes doubled.
  std::string match = "\"";
  // The pattern a"b becomes "a""b", so quotes and query operators in it are taken as plain text.
  for (char c : pattern) match += c == '"' ? std::string("\"\"") : std::string(1, c);
  match += "\"";
  return impl_->run(impl_->ranked_fts, pattern, filter, &match);
}

bool sqlite_available() { return true; }

#else

// The empty type is still needed, as the destructor must see a complete Impl. An empty result here
// does not mean no match; sqlite_available() tells the two apart.
struct SqlitePeer::Impl {};
SqlitePeer::SqlitePeer(const Layout&) {}
SqlitePeer::~SqlitePeer() = default;
std::vector<int32_t> SqlitePeer::scan(std::string_view, std::string_view) { return {}; }
std::vector<int32_t> SqlitePeer::fts(std::string_view, std::string_view) { return {}; }
bool sqlite_available() { return false; }

#endif

}  // namespace bench
